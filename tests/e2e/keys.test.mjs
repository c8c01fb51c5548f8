// The keys and buttons players expect on a game page: reload, history, full screen, zoom; a page that
// handles a key keeps it.
import { test, before, beforeEach, after } from 'node:test';
import assert from 'node:assert/strict';
import { fresh } from './game.mjs';
import { waitFor } from './harness/index.mjs';
import { steeredWindow } from './remote.mjs';

const GAME = 'play.kestrova.com';

let w;
before(async () => {
  w = await steeredWindow([GAME], undefined, { windowManager: true });
});
beforeEach(async () => {
  await w.home();
  // The keys go to the focused web view, as after the player's first click.
  await w.s.sb.click(640, 400, { window: w.id });
});
after(() => w?.dispose());

const topLoad = (host, href) => (r) => r.host === host && r.data.event === 'load' && r.data.top && (!href || r.data.href === href);
const nextLoad = (host, href) => w.s.net.waitForReport(fresh(w.s.net.reports, topLoad(host, href)));
const run = async (code) => (await w.remote.run(GAME, code)).data;
const width = async () => Number((await run('innerWidth')).result);

// Leaves the first game page for a second one, so that there is a page to go back to.
async function secondPage() {
  const loaded = nextLoad(GAME, `https://${GAME}/second`);
  w.remote.send(GAME, `location.href = '/second'`);
  await loaded;
  await w.settle();
}

for (const { name, keys, button } of [
  { name: 'F5 reloads', keys: ['F5'] },
  { name: 'Ctrl+R reloads', keys: ['ctrl+r'] },
]) {
  test(name, async () => {
    const loaded = nextLoad(GAME, `https://${GAME}/`);
    await w.s.sb.key(...keys);
    const { data } = await loaded;
    assert.notEqual(data.instance, w.game.data.instance, 'a new document');
  });
}

for (const { name, go } of [
  { name: 'Alt+Left goes back', go: () => w.s.sb.key('alt+Left') },
  { name: "the mouse's back button goes back", go: () => w.s.sb.click(640, 400, { window: w.id, button: 8 }) },
]) {
  test(name, async () => {
    await secondPage();
    const back = nextLoad(GAME, `https://${GAME}/`);
    await go();
    await back;
  });
}

test('F11 toggles full screen, and Escape leaves it', async () => {
  const fullscreen = ['_NET_WM_STATE_FULLSCREEN'];
  await w.s.sb.key('F11');
  await w.s.sb.waitForWmState(w.id, fullscreen);
  await w.s.sb.key('F11');
  await w.s.sb.waitForWmState(w.id, []);
  await w.s.sb.key('F11');
  await w.s.sb.waitForWmState(w.id, fullscreen);
  await w.s.sb.key('Escape');
  await w.s.sb.waitForWmState(w.id, []);
});

// One full-screen state: the player's keys end the game's full screen and the window's together; the game
// leaving its full screen gives back only what it took.
const FULL = '_NET_WM_STATE_FULLSCREEN';
const windowFull = async () => (await w.s.sb.wmState(w.id)).includes(FULL);
const gameFull = async () => (await run('String(document.fullscreenElement !== null)')).result === 'true';

// The game takes its page full screen on the player's click, as games do.
async function gameTakesFullScreen() {
  await run(`addEventListener('click', () => document.documentElement.requestFullscreen(), { once: true }), 1`);
  await w.s.sb.click(640, 400, { window: w.id });
  await w.s.sb.waitForWmState(w.id, [FULL]);
  await waitFor(gameFull, { message: "the game's full screen" });
}

for (const key of ['Escape', 'F11']) {
  test(`${key} during the game's full screen ends it and the window's`, async () => {
    await gameTakesFullScreen();
    await w.s.sb.key(key);
    await waitFor(async () => !(await windowFull()), { message: 'the window framed again' });
    await waitFor(async () => !(await gameFull()), { message: "the game's full screen ended" });
  });
}

test("the game leaving its full screen keeps the player's", async () => {
  await w.s.sb.key('F11');
  await w.s.sb.waitForWmState(w.id, [FULL]);
  await gameTakesFullScreen();
  await run('document.exitFullscreen(), 1');
  await waitFor(async () => !(await gameFull()), { message: "the game's full screen ended" });
  await w.s.sb.waitForWmState(w.id, [FULL]);
  await w.s.sb.key('Escape');
  await waitFor(async () => !(await windowFull()), { message: 'the window framed again' });
});

test('Ctrl+Plus zooms in, Ctrl+Minus out, Ctrl+0 back, and so does Ctrl+wheel', async () => {
  assert.equal(await width(), 1280);
  await w.s.sb.key('ctrl+plus');
  const zoomed = await waitForWidth((x) => x < 1280);
  assert.equal(zoomed, Math.floor(1280 / 1.1));
  await w.s.sb.key('ctrl+0');
  await waitForWidth((x) => x === 1280);
  await w.s.sb.key('ctrl+minus');
  await waitForWidth((x) => x > 1280);
  await w.s.sb.key('ctrl+0');
  await waitForWidth((x) => x === 1280);
  // The wheel's notches with Ctrl held: up zooms in, down out.
  await w.s.sb.click(640, 400, { window: w.id, button: 4, holding: ['ctrl'] });
  assert.equal(await waitForWidth((x) => x !== 1280), Math.floor(1280 / 1.1));
  await w.s.sb.click(640, 400, { window: w.id, button: 5, holding: ['ctrl'] });
  await waitForWidth((x) => x === 1280);
});

async function waitForWidth(accept) {
  for (;;) {
    const x = await width();
    if (accept(x)) return x;
  }
}

test('a page that prevents F5 keeps it', async () => {
  await run(`addEventListener('keydown', (e) => { if (e.key === 'F5') { e.preventDefault(); report({ kept: e.key }); } }), 1`);
  const kept = w.s.net.waitForReport(fresh(w.s.net.reports, (r) => r.data.kept === 'F5'));
  const requests = w.s.net.requests.length;
  // Ctrl+Plus after it: once its zoom shows, the window has gone past the F5.
  await w.s.sb.key('F5', 'ctrl+plus');
  await kept;
  await waitForWidth((x) => x < 1280);
  await w.s.sb.key('ctrl+0');
  await waitForWidth((x) => x === 1280);
  assert.deepEqual(w.s.net.requests.slice(requests).filter((r) => r.host === GAME && !r.path.startsWith('/__')), [],
    'no reload');
  assert.equal((await run('1')).instance, w.game.data.instance, 'the same document');
});

for (const key of ['ctrl+q', 'ctrl+w']) {
  test(`${key} closes the window as the player would: exit 0`, async () => {
    await w.s.sb.key(key);
    assert.deepEqual(await w.app.waitForExit(15_000), { code: 0, signal: null });
  });
}
