// Polling with a deadline. Tests wait for conditions, never for fixed amounts of time.

import { setTimeout as sleep } from 'node:timers/promises';

export const DEFAULT_TIMEOUT_MS = 15000;

/**
 * Calls `probe` (sync or async) every `intervalMs` until it returns a truthy value, and resolves with that
 * value. Rejects after `timeoutMs` with `message`, the last value seen and the last error thrown by `probe`.
 * `message` may be a function, called at time-out, for a description of what was seen.
 */
export async function waitFor(probe, { timeoutMs = DEFAULT_TIMEOUT_MS, intervalMs = 50, message = 'condition' } = {}) {
    const deadline = Date.now() + timeoutMs;
    let last;
    let lastError;
    for (;;) {
        try {
            last = await probe();
            lastError = undefined;
            if (last) {
                return last;
            }
        } catch (error) {
            lastError = error;
        }
        if (Date.now() >= deadline) {
            const what = typeof message === 'function' ? message(last) : message;
            const detail = lastError ? `; last error: ${lastError.message ?? lastError}` : '';
            throw new Error(`timed out after ${timeoutMs} ms waiting for ${what}${detail}`);
        }
        await sleep(Math.min(intervalMs, Math.max(0, deadline - Date.now())));
    }
}

/** Resolves or rejects like `promise`, or rejects with `message` after `timeoutMs`. */
export async function withTimeout(promise, timeoutMs, message = 'operation') {
    let timer;
    const timeout = new Promise((_, reject) => {
        timer = setTimeout(() => reject(new Error(`timed out after ${timeoutMs} ms waiting for ${message}`)), timeoutMs);
    });
    try {
        return await Promise.race([promise, timeout]);
    } finally {
        clearTimeout(timer);
    }
}

/**
 * Matches a log entry against a predicate function or an object of expected fields, where each field is
 * compared with `===` or tested with a RegExp.
 */
export function matcher(pred) {
    if (typeof pred === 'function') {
        return pred;
    }
    const expected = Object.entries(pred ?? {});
    return (entry) =>
        expected.every(([key, want]) => (want instanceof RegExp ? want.test(String(entry[key])) : entry[key] === want));
}
