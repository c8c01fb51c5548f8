// The main window as a user sees it: title, X11 class, size at two scales, minimum size, maximising, icon, closing.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import { GAME_COLOUR, same, session, waitForScreen } from './game.mjs';
import { kestrovaBinary } from './harness/index.mjs';

const IDENTIFIER = 'com.kestrova.kestrova';
const ICON = fs.readFileSync(new URL('../../icons/32x32.rgba', import.meta.url));

test('opens "Kestrova" at 1280 x 800 on the game, shows the window icon and exits 0 when closed', async () => {
  const s = await session();
  try {
    const { app, id } = await s.startWindow();
    assert.equal(await s.sb.title(id), 'Kestrova');
    // The X11 class is the application identifier, which names the desktop file and the icon.
    const client = (await s.sb.clients()).find((c) => c.id === id);
    assert.deepEqual([client.instance, client.class], [IDENTIFIER, IDENTIFIER]);
    const game = await s.net.waitForReport((r) => r.data.page === 'game', 30_000);
    assert.deepEqual([game.data.width, game.data.height, game.data.ratio], [1280, 800, 1]);
    const { width, height } = await s.sb.waitForGeometry(id, (g) => g.width === 1280 && g.height === 800);
    assert.deepEqual([width, height], [1280, 800]);

    // The game page fills the client area.
    await waitForScreen(s.sb, id, (p) => [[0, 0], [640, 400], [1279, 799]].every(([x, y]) => same(p.at(x, y), GAME_COLOUR)),
      { what: 'the game page' });

    // Every size of the art, so that task bars and switchers need not scale one; GTK puts none larger than
    // 256 x 256 on an X11 window (docks take the 512 one from the installed theme).
    const icons = await s.sb.icons(id);
    assert.deepEqual(icons.map((icon) => [icon.width, icon.height]), [16, 24, 32, 48, 64, 128, 256].map((n) => [n, n]));
    // The window system's icon property is ARGB, one pixel a number.
    const expected = Array.from({ length: 32 * 32 }, (_, i) => {
      const [r, g, b, a] = ICON.subarray(i * 4, i * 4 + 4);
      return ((a << 24) | (r << 16) | (g << 8) | b) >>> 0;
    });
    assert.deepEqual(Array.from(icons.find((icon) => icon.width === 32).argb), expected);

    await s.sb.close(id);
    const exit = await app.waitForExit(15_000);
    assert.deepEqual(exit, { code: 0, signal: null });
  } finally {
    await s.dispose();
  }
});

test('opens at 2560 x 1600 device pixels at scale 2', async () => {
  const s = await session({ scale: 2 });
  try {
    const { id } = await s.startWindow();
    const game = await s.net.waitForReport((r) => r.data.page === 'game', 30_000);
    assert.deepEqual([game.data.width, game.data.height, game.data.ratio], [1280, 800, 2]);
    const { width, height } = await s.sb.waitForGeometry(id, (g) => g.width === 2560 && g.height === 1600);
    assert.deepEqual([width, height], [2560, 1600]);
  } finally {
    await s.dispose();
  }
});

test('under a window manager it cannot be made smaller than 800 x 600, and maximising works', async () => {
  const s = await session({ windowManager: true });
  try {
    const { app, id } = await s.startWindow();
    await s.net.waitForReport((r) => r.data.page === 'game', 30_000);
    const hints = await s.sb.normalHints(id);
    assert.deepEqual([hints.minWidth, hints.minHeight], [800, 600]);

    await s.sb.resize(id, 400, 300);
    const small = await s.sb.waitForGeometry(id, (g) => g.width !== 1280);
    assert.deepEqual([small.width, small.height], [800, 600]);
    await s.net.waitForReport((r) => r.data.event === 'resize' && r.data.width === 800 && r.data.height === 600);

    await s.sb.maximize(id);
    await s.sb.waitForWmState(id, ['_NET_WM_STATE_MAXIMIZED_VERT', '_NET_WM_STATE_MAXIMIZED_HORZ']);
    const big = await s.sb.waitForGeometry(id, (g) => g.width > 2000);
    assert.ok(big.height > 1500, `maximised to ${big.width} x ${big.height}`);
    await s.net.waitForReport((r) => r.data.event === 'resize' && r.data.width === big.width);

    await s.sb.close(id);
    assert.deepEqual(await app.waitForExit(15_000), { code: 0, signal: null });
  } finally {
    await s.dispose();
  }
});

test('a start without any display fails with status 101 and the reason on standard error', async () => {
  const s = await session();
  try {
    const app = await s.start({ display: false });
    assert.deepEqual(await app.waitForExit(15_000), { code: 101, signal: null });
    assert.match(app.stderr, /^error while running kestrova application: failed to initialise GTK: cannot open a display$/m);
    assert.equal(s.net.requests.length, 0);
  } finally {
    await s.dispose();
  }
});

test('the program does not carry the start page in the clear', () => {
  const binary = fs.readFileSync(kestrovaBinary());
  for (const text of ['No Internet Connection', 'requires an internet connection', 'location.reload()', 'TIMEOUT_MS'])
    assert.equal(binary.includes(text), false, text);
});
