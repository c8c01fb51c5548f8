// Wayland kept working: the window on a Wayland desktop (sway headless), with only Wayland to talk to: its
// size and application id, the player's keys, a second copy that hands over, closing; and a dead socket.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { Sway, html } from './harness/index.mjs';
import { fresh, listeningGame, saves, session } from './game.mjs';

const IDENTIFIER = 'com.kestrova.kestrova';

async function waylandSession(page = listeningGame()) {
  const s = await session({ game: (res) => html(res, page) });
  let sway;
  try {
    sway = await Sway.start();
  } catch (error) {
    await s.dispose();
    throw error;
  }
  return {
    ...s,
    sway,
    start: (env = {}) => s.start({ env: { ...sway.env(), ...env } }),
    async dispose() {
      await s.dispose();
      await sway.stop();
    },
  };
}

test('on Wayland: the window, its application id, F11 and Ctrl+R, a second copy hands over, and closing exits 0', async () => {
  const w = await waylandSession();
  try {
    const loaded = fresh(w.net.reports, saves);
    const app = await w.start();
    const window = await w.sway.waitForWindow((win) => win.pid === app.pid && win.app_id === IDENTIFIER);
    assert.equal(window.name, 'Kestrova');
    assert.deepEqual([window.width, window.height], [1280, 800]);
    const first = await w.net.waitForReport(loaded, 30_000);
    // The game's listener works: the framework's page calls are as on X11.
    await w.net.waitForReport((r) => r.data.delivered === first.data.instance);

    await w.sway.waitForWindow((win) => win.id === window.id && win.focused, { message: 'the window focused' });
    await w.sway.key('F11');
    await w.sway.waitForWindow((win) => win.id === window.id && win.fullscreen, { message: 'full screen' });
    await w.sway.key('F11');
    await w.sway.waitForWindow((win) => win.id === window.id && !win.fullscreen, { message: 'back from full screen' });
    const reloaded = fresh(w.net.reports, saves);
    await w.sway.key('ctrl+r');
    const again = await w.net.waitForReport(reloaded, 15_000);
    assert.notEqual(again.data.instance, first.data.instance, 'a new document');

    const second = await w.start();
    assert.deepEqual(await second.waitForExit(30_000), { code: 0, signal: null });
    assert.equal((await w.sway.windows()).filter((win) => win.app_id === IDENTIFIER).length, 1);

    await w.sway.close(window.id);
    assert.deepEqual(await app.waitForExit(15_000), { code: 0, signal: null });
  } finally {
    await w.dispose();
  }
});

// The game reports the size of its view whenever it changes: sway changes its room for the window at once, the
// program takes it only when it has handled the resize.
const SIZE_GAME = `<!DOCTYPE html><title>Game</title><script>
  const report = () => navigator.sendBeacon('/__report', JSON.stringify({ width: innerWidth, height: innerHeight }));
  addEventListener('resize', report);
  addEventListener('load', report);
</script>`;

test('on Wayland the size the player gave the window is kept across a restart', async () => {
  const w = await waylandSession(SIZE_GAME);
  try {
    let app = await w.start();
    let window = await w.sway.waitForWindow((win) => win.pid === app.pid && win.app_id === IDENTIFIER);
    // sway sets the size of the window with its frame (title bar and borders); the window's own is less.
    await w.sway.swaymsg(`[con_id=${window.id}]`, 'resize', 'set', '1000', '700');
    const resized = await w.sway.waitForWindow((win) => win.id === window.id && win.width < 1000 && win.height < 700,
      { message: 'the window resized' });
    await w.net.waitForReport((r) => r.data.width !== undefined && r.data.width < 1000 && r.data.height < 700, 15_000);
    await w.sway.close(window.id);
    assert.deepEqual(await app.waitForExit(15_000), { code: 0, signal: null });

    app = await w.start();
    window = await w.sway.waitForWindow((win) => win.pid === app.pid && win.app_id === IDENTIFIER);
    assert.deepEqual([window.width, window.height], [resized.width, resized.height]);
    await w.sway.close(window.id);
    assert.deepEqual(await app.waitForExit(15_000), { code: 0, signal: null });
  } finally {
    await w.dispose();
  }
});

test('on Wayland a socket with no compositor behind it fails the start with status 101', async () => {
  const w = await waylandSession();
  try {
    const app = await w.start({ WAYLAND_DISPLAY: 'wayland-none' });
    assert.deepEqual(await app.waitForExit(15_000), { code: 101, signal: null });
    assert.match(app.stderr, /^error while running kestrova application: failed to initialise GTK: cannot open a display$/m);
    assert.equal(w.net.requests.length, 0);
  } finally {
    await w.dispose();
  }
});
