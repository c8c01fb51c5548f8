// A fake game for the real window: a page that reports what it sees, and a test session around the program.
import { FakeInternet, Sandbox, html, kestrovaBinary } from './harness/index.mjs';

export const GAME_HOST = 'play.kestrova.com';
export const GAME_URL = `https://${GAME_HOST}/`;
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

export function serveGame(res) {
  html(res, GAME_PAGE);
}

// Starts the fake internet and a sandbox; the caller routes the game host and spawns the program.
export async function session({ scale = 1, windowManager = false, game = serveGame } = {}) {
  const net = await FakeInternet.start();
  net.route(GAME_HOST, (req, res, body) => game(res, req, body));
  const sb = await Sandbox.create({ net, scale, windowManager });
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
export const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// Screenshots the client area until `accept(pixels)` holds; resolves with the last pixels.
export async function waitForScreen(sb, id, accept, { timeoutMs = 15_000, what = 'the screen' } = {}) {
  const file = `${sb.dir}/screen.png`;
  let pixels;
  for (const deadline = Date.now() + timeoutMs; Date.now() < deadline; await sleep(200)) {
    await sb.screenshot(file, { window: id });
    pixels = await sb.pixels(file);
    if (accept(pixels)) return pixels;
  }
  throw new Error(`timed out after ${timeoutMs} ms waiting for ${what}`);
}

export const same = (a, b) => a.every((v, i) => v === b[i]);

// Waits until the fake browser has been handed exactly `expected` since `seenBefore` launches, one argument
// each. Launches run concurrently, so their order is not compared.
export async function expectOpened(sb, expected, seenBefore) {
  await sb.waitForOpened(seenBefore + expected.length, 10_000);
  await sleep(500); // and nothing more
  const sorted = (list) => list.map((args) => JSON.stringify(args)).sort();
  if (JSON.stringify(sorted(sb.opened().slice(seenBefore))) !== JSON.stringify(sorted(expected.map((a) => [a]))))
    throw new Error(`opened ${JSON.stringify(sb.opened().slice(seenBefore))}, expected ${JSON.stringify(expected)}`);
}
