// The window as the player left it: size, maximised state and zoom kept across a restart, a saved state that is
// not one ignored, and a window that fits the screen it starts on.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { session } from './game.mjs';

const STATE_FILE = 'home/.local/share/com.kestrova.kestrova/window-main.json';

// The game's reports after `since` (an index into the reports).
const gameReport = (since, pred) => (r) => r.data.page === 'game' && r.time >= since && pred(r.data);

async function startAndWaitForGame(s) {
  const since = Date.now();
  const { app, id } = await s.startWindow();
  const game = await s.net.waitForReport(gameReport(since, (d) => d.event === 'load'), 30_000);
  return { app, id, game: game.data };
}

async function closeAndExit(s, app, id) {
  await s.sb.close(id);
  assert.deepEqual(await app.waitForExit(15_000), { code: 0, signal: null });
}

test('size, maximised state and zoom are kept across a restart', async () => {
  const s = await session({ windowManager: true });
  try {
    // The first start: 1280 x 800 at 100 %.
    let { app, id, game } = await startAndWaitForGame(s);
    assert.deepEqual([game.width, game.height], [1280, 800]);
    await s.sb.resize(id, 1000, 700);
    await s.sb.waitForGeometry(id, (g) => g.width === 1000 && g.height === 700);
    const since = Date.now();
    await s.sb.key('ctrl+plus');
    await s.net.waitForReport(gameReport(since, (d) => d.event === 'resize' && d.width === Math.floor(1000 / 1.1)));
    await closeAndExit(s, app, id);

    ({ app, id, game } = await startAndWaitForGame(s));
    const kept = await s.sb.waitForGeometry(id, (g) => g.width === 1000 && g.height === 700);
    assert.deepEqual([kept.width, kept.height], [1000, 700]);
    assert.equal(game.width, Math.floor(1000 / 1.1), 'the zoom is kept');
    await s.sb.maximize(id);
    await s.sb.waitForWmState(id, ['_NET_WM_STATE_MAXIMIZED_VERT', '_NET_WM_STATE_MAXIMIZED_HORZ']);
    await s.sb.waitForGeometry(id, (g) => g.width > 2000);
    await closeAndExit(s, app, id);

    // Maximised again, and its size as it was before it was maximised comes back when the player restores it.
    ({ app, id } = await startAndWaitForGame(s));
    await s.sb.waitForWmState(id, ['_NET_WM_STATE_MAXIMIZED_VERT', '_NET_WM_STATE_MAXIMIZED_HORZ']);
    await s.sb.waitForGeometry(id, (g) => g.width > 2000);
    await s.sb.unmaximize(id);
    const restored = await s.sb.waitForGeometry(id, (g) => g.width === 1000 && g.height === 700);
    assert.deepEqual([restored.width, restored.height], [1000, 700]);
    await closeAndExit(s, app, id);
  } finally {
    await s.dispose();
  }
});

test('a saved state that is no state, or one larger than the screen, never keeps the window off it', async () => {
  const s = await session({ windowManager: true });
  const file = path.join(s.sb.dir, STATE_FILE);
  const cases = [
    { what: 'garbage', text: '\u0000{{{not json', size: [1280, 800] },
    { what: 'a hostile zoom and size', text: '{"width":-1,"height":1e300,"maximized":"yes","zoom":1000}', size: [1280, 800] },
    { what: 'a file far too long', text: `{"width":1000,"height":700,"maximized":false,"zoom":1,"pad":"${'x'.repeat(1 << 20)}"}`, size: [1280, 800] },
    // The screen is 3000 x 2000; the window is clamped to its work area less nothing the window manager
    // could not fit.
    { what: 'larger than the screen', text: '{"width":9000,"height":9000,"maximized":false,"zoom":1}', fits: true },
  ];
  try {
    for (const c of cases) {
      fs.mkdirSync(path.dirname(file), { recursive: true });
      fs.writeFileSync(file, c.text);
      const { app, id, game } = await startAndWaitForGame(s);
      if (c.size) {
        assert.deepEqual([game.width, game.height], c.size, c.what);
      } else {
        const g = await s.sb.geometry(id);
        assert.ok(g.width <= 3000 && g.height <= 2000 && g.width > 2000 && g.height > 1500, `${c.what}: ${JSON.stringify(g)}`);
      }
      await closeAndExit(s, app, id);
    }
  } finally {
    await s.dispose();
  }
});

test('at scale 2 on a 1920 x 1080 screen the window and its minimum lie on the screen', async () => {
  const s = await session({ windowManager: true, scale: 2, screen: '1920x1080' });
  try {
    const { app, id } = await s.startWindow();
    await s.net.waitForReport((r) => r.data.page === 'game', 30_000);
    const hints = await s.sb.normalHints(id);
    assert.ok(hints.minWidth <= 1920 && hints.minHeight <= 1080, JSON.stringify(hints));
    const client = (await s.sb.clients()).find((c) => c.id === id);
    const g = await s.sb.geometry(id);
    assert.ok(g.x >= 0 && g.y >= 0 && g.x + g.width <= 1920 && g.y + g.height <= 1080,
      `the window at ${JSON.stringify(g)} (frame ${JSON.stringify(client)}) lies on the 1920 x 1080 screen`);
    await closeAndExit(s, app, id);
  } finally {
    await s.dispose();
  }
});
