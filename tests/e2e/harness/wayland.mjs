// A Wayland session beside a Sandbox: sway 1.7 headless (wlroots, pixman, no input devices), which refuses to
// run as root and so runs as `nobody` in a runtime folder of its own. Programs that the Sandbox spawns with
// `sway.env()` see only Wayland (no DISPLAY); `swaymsg` reads the windows, `wtype` types keys.
import { spawn } from 'node:child_process';
import { chown, mkdtemp, rm, writeFile, chmod } from 'node:fs/promises';
import { existsSync, readdirSync } from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { promisify } from 'node:util';
import { execFile as execFileCallback } from 'node:child_process';
import { waitFor } from './wait.mjs';

const execFile = promisify(execFileCallback);
const NOBODY = 65534;

export class Sway {
    #process;
    #exited;

    constructor(dir) {
        this.dir = dir;
        this.display = 'wayland-1';
    }

    /** Starts sway with one headless output of `output` pixels at `scale`, and waits for its sockets. */
    static async start({ output = '3000x2000', scale = 1 } = {}) {
        const dir = await mkdtemp(path.join(os.tmpdir(), 'kestrova-wayland-'));
        const sway = new Sway(dir);
        await chown(dir, NOBODY, NOBODY);
        await chmod(dir, 0o700);
        const config = path.join(dir, 'config');
        // Floating windows keep the size they ask for, as on a desktop with a stacking window manager.
        await writeFile(config, ['xwayland disable', 'for_window [app_id=".*"] floating enable',
            `output HEADLESS-1 resolution ${output} scale ${scale}`, ''].join('\n'));
        await chmod(config, 0o644);
        sway.#process = spawn('setpriv', ['--reuid=nobody', '--regid=nogroup', '--clear-groups', 'sway', '-c', config], {
            env: { PATH: process.env.PATH, XDG_RUNTIME_DIR: dir, WLR_BACKENDS: 'headless', WLR_LIBINPUT_NO_DEVICES: '1',
                WLR_RENDERER: 'pixman', HOME: dir },
            stdio: ['ignore', 'ignore', 'pipe'],
            detached: true,
        });
        let stderr = '';
        sway.#process.stderr.on('data', (chunk) => { stderr += chunk; });
        sway.#exited = new Promise((resolve) => sway.#process.once('exit', resolve));
        try {
            await waitFor(() => existsSync(path.join(dir, sway.display)) && sway.#ipcSocket(),
                { timeoutMs: 15_000, message: () => `sway's sockets (sway said: ${stderr.slice(-2000)})` });
        } catch (error) {
            await sway.stop();
            throw error;
        }
        return sway;
    }

    #ipcSocket() {
        const name = readdirSync(this.dir).find((f) => f.startsWith('sway-ipc.') && f.endsWith('.sock'));
        return name ? path.join(this.dir, name) : null;
    }

    /** What a program spawned by the Sandbox needs to see this session, and only it. */
    env() {
        return { DISPLAY: undefined, XDG_SESSION_TYPE: 'wayland', WAYLAND_DISPLAY: this.display, XDG_RUNTIME_DIR: this.dir };
    }

    async swaymsg(...args) {
        const { stdout } = await execFile('swaymsg', ['-s', this.#ipcSocket(), ...args]);
        return stdout;
    }

    /** Every window: `{ id, app_id, name, pid, width, height, fullscreen, focused }` (logical pixels). */
    async windows() {
        const tree = JSON.parse(await this.swaymsg('-r', '-t', 'get_tree'));
        const found = [];
        const walk = (node) => {
            if (node.app_id !== undefined && node.pid) {
                found.push({ id: node.id, app_id: node.app_id, name: node.name, pid: node.pid,
                    width: node.window_rect.width, height: node.window_rect.height,
                    fullscreen: node.fullscreen_mode !== 0, focused: node.focused });
            }
            for (const child of [...(node.nodes ?? []), ...(node.floating_nodes ?? [])]) walk(child);
        };
        walk(tree);
        return found;
    }

    /** Waits for a window for which `pred(window)` holds and resolves with it. */
    async waitForWindow(pred, { timeoutMs = 30_000, message = 'a Wayland window' } = {}) {
        return waitFor(async () => (await this.windows()).find(pred), { timeoutMs, intervalMs: 100, message });
    }

    /**
     * Types keys on the focused window, each as `mod+mod+key` with X keysym names (`ctrl+r`, `F11`). wtype loses
     * keys unless it waits before and after each one.
     */
    async key(...combos) {
        for (const combo of combos) {
            const parts = combo.split('+');
            const key = parts.pop();
            const args = ['-s', '300'];
            for (const mod of parts) args.push('-M', mod);
            args.push('-k', key);
            for (const mod of parts.reverse()) args.push('-m', mod);
            args.push('-s', '300');
            await execFile('wtype', args, { env: { PATH: process.env.PATH, XDG_RUNTIME_DIR: this.dir, WAYLAND_DISPLAY: this.display } });
        }
    }

    /** Asks the window to close, as its close button does. */
    async close(id) {
        await this.swaymsg(`[con_id=${id}]`, 'kill');
    }

    async stop() {
        if (this.#process && this.#process.exitCode === null && this.#process.signalCode === null) {
            try { process.kill(-this.#process.pid, 'SIGTERM'); } catch { /* gone already */ }
            const ended = await Promise.race([this.#exited.then(() => true), new Promise((r) => setTimeout(r, 5000, false))]);
            if (!ended) {
                try { process.kill(-this.#process.pid, 'SIGKILL'); } catch { /* gone already */ }
                await this.#exited;
            }
        }
        await rm(this.dir, { recursive: true, force: true });
    }
}
