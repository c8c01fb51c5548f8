// A fake game for the real window: a page that reports what it sees, and a test session around the program.
import { setTimeout as pause } from 'node:timers/promises';
import { FakeInternet, Sandbox, html, kestrovaBinary, matcher, waitFor } from './harness/index.mjs';

export const GAME_HOST = 'play.kestrova.com';
export const GAME_URL = `https://${GAME_HOST}/`;
// Page-side: window.call(name, args) answers { ok } or { error } for a page call.
export const PAGE_CALL = `window.call = (name, args) =>
  window.__FW_IPC__.invoke(name, args).then((ok) => ({ ok }), (error) => ({ error: String(error) }));`;
export const GAME_COLOUR = [0x2a, 0x9d, 0x8f];
export const NOTICE_COLOUR = [0x1a, 0x1a, 0x2e];
export const RETRY_COLOUR = [0x4a, 0x90, 0xd9];

// The game page fills the view with GAME_COLOUR and reports its size, cookies and storage on load and resize.
export const GAME_PAGE = `<!DOCTYPE html><title>Game</title>
<style>html, body { margin: 0; height: 100%; background: #2a9d8f; }</style>
<script>
  function report(event) {
    navigator.sendBeacon('/__report', JSON.stringify({ page: 'game', event, href: location.href,
      width: innerWidth, height: innerHeight, ratio: devicePixelRatio, cookie: document.cookie,
      stored: localStorage.getItem('kestrova-e2e') }));
  }
  addEventListener('load', () => report('load'));
  addEventListener('resize', () => report('resize'));
</script>`;

// The game registers a listener at each load and sends itself an event, which the listener reports: a
// document whose registrations work. `hang` then keeps its web process busy for good; `ballast` makes its web
// process the program's largest.
export const listeningGame = ({ hang = false, ballast = false } = {}) => `<!DOCTYPE html><title>Game</title>
<style>html, body { margin: 0; height: 100%; background: #2a9d8f; }</style>
<script>
  const instance = Math.random().toString(36).slice(2);
  const report = (data) => navigator.sendBeacon('/__report', JSON.stringify({ page: 'game', instance, ...data }));
  ${ballast ? 'window.ballast = new Uint8Array(64 << 20).fill(1);' : ''}
  addEventListener('load', async () => {
    localStorage.setItem('kestrova-e2e-' + instance, '1');
    const handler = window.__FW_IPC__.callback((message) => report({ delivered: message.payload }));
    await window.__FW_IPC__.invoke('event:listen', { event: 'ping', handler });
    await window.__FW_IPC__.invoke('event:emit', { event: 'ping', payload: instance });
    report({ saved: Object.keys(localStorage).filter((k) => k.startsWith('kestrova-e2e-')).sort() });
    ${hang ? 'setTimeout(() => { for (;;) {} }, 50);' : ''}
  });
</script>`;

// A document of the game that received its own event through the framework.
export const working = (r) => r.data.page === 'game' && r.data.delivered === r.data.instance;
export const saves = (r) => r.data.page === 'game' && Array.isArray(r.data.saved);

export function serveGame(res) {
  html(res, GAME_PAGE);
}

// Starts the fake internet and a sandbox; the caller routes the game host and spawns the program.
export async function session({ scale = 1, windowManager = false, sessionBus = true, game = serveGame, screen } = {}) {
  const net = await FakeInternet.start();
  net.route(GAME_HOST, (req, res, body) => game(res, req, body));
  const sb = await Sandbox.create({ net, scale, windowManager, sessionBus, ...(screen ? { screen } : {}) });
  const spawned = [];
  return {
    net,
    sb,
    async start(options) {
      const app = sb.spawn(kestrovaBinary(), [], options);
      spawned.push(app);
      return app;
    },
    async startWindow() {
      const app = await this.start();
      const id = await sb.waitForWindow({ name: 'Kestrova', pid: app.pid, timeoutMs: 30_000 });
      return { app, id };
    },
    async dispose() {
      for (const app of spawned) if (app.running) app.kill('SIGKILL');
      await sb.dispose();
      await net.stop();
    },
  };
}

export const gameRequests = (net) => net.requests.filter((r) => r.host === GAME_HOST && r.method === 'GET' && r.path === '/');

// Matches `pred` only among the entries that `list` gets from now on, not those it already holds.
export function fresh(list, pred) {
  const known = new Set(list);
  const match = matcher(pred);
  return (entry) => !known.has(entry) && match(entry);
}

// Screenshots the client area until `accept(pixels)` holds; resolves with the last pixels.
export async function waitForScreen(sb, id, accept, { timeoutMs = 15_000, what = 'the screen' } = {}) {
  const file = `${sb.dir}/screen.png`;
  return waitFor(async () => {
    await sb.screenshot(file, { window: id });
    const pixels = await sb.pixels(file);
    return accept(pixels) && pixels;
  }, { timeoutMs, intervalMs: 200, message: what });
}

// Looks at the client area every `intervalMs` until a look taken at or after `untilMs` (a Date.now() time),
// asserting `check(pixels)` on each, for what must not show at any time before then. Resolves with the last.
export async function watchScreen(sb, id, check, untilMs, { intervalMs = 250 } = {}) {
  const file = `${sb.dir}/screen.png`;
  for (;;) {
    const at = Date.now();
    await sb.screenshot(file, { window: id });
    const pixels = await sb.pixels(file);
    check(pixels);
    if (at >= untilMs) return pixels;
    await pause(Math.min(intervalMs, untilMs - Date.now()));
  }
}

export const same = (a, b) => a.every((v, i) => v === b[i]);

// Waits until the fake browser has been handed exactly `expected` since `seenBefore` launches, one argument
// each. Then `mark()` has the program open one address more and resolves with it: the program launches in
// the order it decides, so once that launch has come, any that the test's actions caused has come too.
// Launches run concurrently, so their order is not compared.
export async function expectOpened(sb, expected, seenBefore, mark) {
  await sb.waitForOpened(seenBefore + expected.length, 10_000);
  const marker = await mark();
  const isMarker = (args) => args.length === 1 && args[0] === marker;
  const launches = await waitFor(() => {
    const since = sb.opened().slice(seenBefore);
    return since.some(isMarker) && since.filter((args) => !isMarker(args));
  }, { timeoutMs: 10_000, message: () => `the launch of ${marker}; seen ${JSON.stringify(sb.opened().slice(seenBefore))}` });
  const sorted = (list) => list.map((args) => JSON.stringify(args)).sort();
  if (JSON.stringify(sorted(launches)) !== JSON.stringify(sorted(expected.map((a) => [a]))))
    throw new Error(`opened ${JSON.stringify(launches)}, expected ${JSON.stringify(expected)}`);
}
