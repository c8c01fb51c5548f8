// Hostile and repeated navigations in the real window: open-outside requests that must each open, frames that
// must not steer the window, downloads that must not reach the disk, failed loads, closing under load,
// history traversals and fullscreen.
import { describe, test, before, beforeEach, after } from 'node:test';
import assert from 'node:assert/strict';
import { readdirSync } from 'node:fs';
import path from 'node:path';
import { FakeInternet, FAKE_HOSTS, Sandbox, html, kestrovaBinary, waitFor } from './harness/index.mjs';
import { GAME_COLOUR, GAME_PAGE, GAME_URL, NOTICE_COLOUR, RETRY_COLOUR, expectOpened, same, session, waitForScreen } from './game.mjs';
import { remoteControl } from './remote.mjs';

const GAME = 'play.kestrova.com';
const OUTSIDE = 'outside.example';
const OTHER = 'other.example.net';
const ACTION = `https://${GAME}/__kestrova_action__/open_external?url=`;
const SCHEME = 'kestrova-open-external:';
const ATTACHMENT = 'kestrova-e2e-attachment.bin';

// One window for the checks that steer the game page; the fake internet is free again after them.
describe('one window', () => {
  let s;
  let remote;
  let game; // the game page's first report: the window must keep this document
  let windowId;
  before(async () => {
    s = await session({ windowManager: true });
    remote = remoteControl(s.net, [GAME, OUTSIDE, OTHER], (req, res) => {
      if (req.url !== '/attach') return false;
      res.writeHead(200, { 'Content-Type': 'application/octet-stream', 'Content-Disposition': `attachment; filename="${ATTACHMENT}"` });
      res.end('attachment body');
      return true;
    });
    ({ id: windowId } = await s.startWindow());
    game = await s.net.waitForReport((r) => r.host === GAME && r.data.event === 'load', 30_000);
  });
  after(() => s?.dispose());
  // The frames an earlier test left in the game page poll their own host's commands: a frame of OUTSIDE would
  // take a command meant for an OUTSIDE top page, even from a page the window has just left.
  beforeEach(async () => {
    remote.clear();
    await remote.run(GAME, `document.querySelectorAll('iframe').forEach((f) => f.remove())`);
  });

  const count = () => s.sb.opened().length;
  // The game page opens one more address: once that launch has come, every one the test caused has come.
  let marks = 0;
  const mark = async () => {
    const address = `https://${OUTSIDE}/mark/${++marks}`;
    await remote.run(GAME, `void window.open(${JSON.stringify(address)})`);
    return address;
  };
  const opened = (expected, n) => expectOpened(s.sb, expected, n, mark);
  // The next report matching `pred`, not one already received.
  const nextReport = (pred) => {
    const before = s.net.reports.length;
    return s.net.waitForReport((r) => s.net.reports.indexOf(r) >= before && pred(r));
  };
  const topLoads = (host) => s.net.reports.filter((r) => r.host === host && r.data.event === 'load' && r.data.top);

  async function gameStays() {
    const still = await remote.run(GAME, 'location.href');
    assert.equal(still.data.instance, game.data.instance, 'the game page stays');
    assert.equal(still.data.result, GAME_URL);
  }

  // Puts a frame of OTHER over the top left of the game page, turns its body into one button running `onclick`,
  // and returns a function that clicks it.
  async function frameButton(onclick) {
    await remote.run(GAME, `document.body.insertAdjacentHTML('beforeend', '<iframe src="https://${OTHER}/frame"' +
      ' style="position:fixed;left:0;top:0;width:400px;height:200px;border:0"></iframe>')`);
    const before = s.net.reports.length;
    await s.net.waitForReport((r) => s.net.reports.indexOf(r) >= before && r.host === OTHER && r.data.event === 'load' && !r.data.top);
    await remote.run(OTHER, `document.body.innerHTML = '<button style="position:fixed;inset:0;width:100%;height:100%">go</button>';
      document.querySelector('button').onclick = () => { ${onclick} }`);
    return () => s.sb.click(200, 100, { window: windowId });
  }

  test('the same custom-scheme request and the same outside request, five times each, open five times', async () => {
    for (const [code, address] of [
      [`location.href = '${SCHEME}' + encodeURIComponent('https://${OUTSIDE}/same-custom')`, `https://${OUTSIDE}/same-custom`],
      [`location.href = 'https://${OUTSIDE}/same-outside'`, `https://${OUTSIDE}/same-outside`],
    ]) {
      const n = count();
      for (let i = 1; i <= 5; ++i) {
        remote.send(GAME, code);
        await s.sb.waitForOpened(n + i);
      }
      await opened(Array(5).fill(address), n);
      await gameStays();
    }
  });

  // WebKitGTK 2.50 starts a new web process for the top document's navigation to the open-outside scheme, and a
  // newer navigation before that process runs replaces it without a word (NAVIGATION.md): each of these
  // requests is followed by another within 300 ms.
  test('twenty requests of the action and custom-scheme forms, 300 ms apart, all open', async (t) => {
    const n = count();
    const addresses = Array.from({ length: 20 }, (_, i) => `https://${OUTSIDE}/burst/${i}`);
    // The page notes when it navigates; a launch's time is when its line shows in the handler's log. Each
    // request is timed from the one before it: timers due together, on a page stalled by a busy machine,
    // would run at once, and a navigation begun within the same few milliseconds as the next never starts.
    await remote.run(GAME, `const addresses = ${JSON.stringify(addresses)};
      const next = (i) => {
        report({ sent: i, t: Date.now() });
        location.href = (i % 2 ? '${ACTION}' : '${SCHEME}') + encodeURIComponent(addresses[i]);
        if (i + 1 < addresses.length) setTimeout(() => next(i + 1), 300);
      };
      setTimeout(() => next(0))`);
    const seen = new Map();
    await waitFor(() => {
      for (const [address] of s.sb.opened().slice(n)) if (!seen.has(address)) seen.set(address, Date.now());
      return seen.size >= 20;
    }, { timeoutMs: 20_000, intervalMs: 5, message: 'twenty launches' }).catch(() => {});
    const latency = { action: [], custom: [] };
    for (const r of s.net.reports.filter((r) => r.host === GAME && r.data.sent !== undefined))
      if (seen.has(addresses[r.data.sent])) latency[r.data.sent % 2 ? 'action' : 'custom'].push(seen.get(addresses[r.data.sent]) - r.data.t);
    for (const [form, list] of Object.entries(latency)) {
      list.sort((a, b) => a - b);
      t.diagnostic(`${form}: ${list.length} of 10 opened; navigation to launch ${list[0]}-${list.at(-1)} ms, median ${list[list.length >> 1]} ms`);
    }
    await opened(addresses, n);
    await gameStays();
  });

  test("a clicked third-party frame's repeated top.location to an outside page never loads it in the window", async () => {
    const n = count();
    const click = await frameButton(`top.location.href = 'https://${OUTSIDE}/from-frame'`);
    for (let i = 1; i <= 3; ++i) {
      await click();
      await s.sb.waitForOpened(n + i);
    }
    await opened(Array(3).fill(`https://${OUTSIDE}/from-frame`), n);
    assert.deepEqual(topLoads(OUTSIDE).map((r) => r.data.href), []);
    await gameStays();
  });

  test('a child frame loads an address that the top document announced and cancelled', async () => {
    const n = count();
    const address = `https://${OUTSIDE}/announced`;
    const cancelled = await remote.run(GAME, `new Promise((resolve) => {
        navigation.addEventListener('navigate', (e) => e.preventDefault(), { once: true });
        navigation.addEventListener('navigateerror', () => resolve('cancelled'), { once: true });
        location.href = '${address}';
      })`);
    assert.equal(cancelled.data.result, 'cancelled');
    await remote.run(GAME, `document.body.insertAdjacentHTML('beforeend', '<iframe src="${address}"></iframe>')`);
    const frame = await s.net.waitForReport((r) => r.host === OUTSIDE && r.data.event === 'load' && !r.data.top);
    assert.equal(frame.data.href, address);
    await gameStays();
    await opened([], n);
  });

  // Every file below the sandbox whose name is the attachment's, the web view's partial downloads included.
  function attachmentFiles() {
    const found = [];
    const walk = (dir) => {
      for (const entry of readdirSync(dir, { withFileTypes: true })) {
        const file = path.join(dir, entry.name);
        if (entry.isDirectory()) walk(file);
        else if (entry.name.includes(ATTACHMENT) || entry.name.endsWith('.wkdownload')) found.push(file);
      }
    };
    walk(s.sb.dir);
    return found;
  }

  test("an attachment writes nothing: a third-party frame's is dropped, a game page's goes to the browser", async () => {
    const n = count();
    // A frame whose response is dropped never loads: its request has reached the server when it is decided.
    await remote.run(GAME, `document.body.insertAdjacentHTML('beforeend', '<iframe src="https://${OTHER}/attach"></iframe>')`);
    await s.net.waitForRequest({ host: OTHER, path: '/attach' });
    remote.send(GAME, `location.href = '/attach'`);
    await opened([`https://${GAME}/attach`], n);
    await gameStays();
    assert.deepEqual(attachmentFiles(), []);
  });

  test('a back navigation to an outside entry sends no request to the outside server', async () => {
    const n = count();
    // An outside page that names the game stays in the window; it then rewrites its entry to a plain address.
    remote.send(GAME, `location.href = 'https://${OUTSIDE}/login?return=${GAME}'`);
    await s.net.waitForReport((r) => r.host === OUTSIDE && r.data.event === 'load' && r.data.top);
    const back = nextReport((r) => r.host === GAME && r.data.event === 'load');
    remote.send(OUTSIDE, `history.replaceState(null, '', '/entry'); location.href = '${GAME_URL}'`);
    game = await back;
    remote.send(GAME, 'history.back()');
    await opened([`https://${OUTSIDE}/entry`], n);
    await gameStays();
    assert.deepEqual(s.net.requests.filter((r) => r.host === OUTSIDE && r.path === '/entry'), []);
  });

  // The player's reload and forward keys reach the engine with no announcement of the page's: the address
  // the view will load, which replaceState has rewritten, is judged before any request, like any navigation.
  for (const { keys, forward } of [{ keys: 'F5' }, { keys: 'ctrl+r' }, { keys: 'alt+Right', forward: true }]) {
    test(`${keys} after replaceState to a refused address sends no request there and opens it once`, async () => {
      const n = count();
      const entry = `/refused-${keys.replace('+', '-')}`;
      remote.send(GAME, `location.href = 'https://${OUTSIDE}/login?return=${GAME}'`);
      await s.net.waitForReport((r) => r.host === OUTSIDE && r.data.event === 'load' && r.data.top);
      await s.sb.click(640, 400, { window: windowId }); // the keys go to the focused web view
      if (forward) {
        await remote.run(OUTSIDE, `history.replaceState(null, '', '${entry}')`);
        const back = nextReport((r) => r.host === GAME && r.data.event === 'load');
        await s.sb.key('alt+Left');
        await back;
        await s.sb.click(640, 400, { window: windowId });
      } else {
        await remote.run(OUTSIDE, `history.replaceState(null, '', '${entry}')`);
      }
      await s.sb.key(keys);
      await s.sb.waitForOpened(n + 1);
      // Home again: a game page opens the mark.
      const home = nextReport((r) => r.host === GAME && r.data.event === 'load');
      remote.send(forward ? GAME : OUTSIDE, `location.href = '${GAME_URL}'`);
      game = await home;
      await opened([`https://${OUTSIDE}${entry}`], n);
      assert.deepEqual(s.net.requests.filter((r) => r.host === OUTSIDE && r.path === entry), []);
      await gameStays();
    });
  }

  // The hostile twin: a frame's own reload reaches the engine with the same navigation type and no frame; its
  // address is not the window's entry, so it reloads in the frame and nothing opens.
  test("a third-party frame's reload reloads the frame and opens nothing", async () => {
    const n = count();
    const frameLoad = () => nextReport((r) => r.host === OTHER && r.data.event === 'load' && !r.data.top);
    const first = frameLoad();
    await remote.run(GAME, `document.body.insertAdjacentHTML('beforeend', '<iframe src="https://${OTHER}/reloading"></iframe>')`);
    const loaded = await first;
    const again = frameLoad();
    remote.send(OTHER, 'location.reload()');
    const reloaded = await again;
    assert.equal(reloaded.data.href, `https://${OTHER}/reloading`);
    assert.notEqual(reloaded.data.instance, loaded.data.instance, 'a new document in the frame');
    await opened([], n);
    await gameStays();
  });

  // The game sets location to the open-outside scheme and adds frames in the same task and after it; the
  // friendly twin adds the same frames without the navigation. Every frame loads, and the shop opens once.
  // The engine's stop of the page's loads can still come after a frame's document has committed, or take a
  // frame before it is requested, which no look from the top document can see (NAVIGATION.md): the case with
  // the navigation runs and reports, but is not yet counted (it loses a frame in about 1 of 9 runs, more
  // under the sanitizers' slowdown, which skip it); its twin is.
  for (const navigates of [true, false]) {
    const skip = navigates && process.env.KESTROVA_E2E_SANITIZED ? 'the engine stops frames late under the sanitizers' : false;
    const todo = navigates ? 'a frame is still lost now and then when the engine stops it late' : false;
    test(`frames added 0, 50 and 200 ms ${navigates ? 'around a custom-scheme navigation' : 'without a navigation'} all load`, { skip, todo }, async () => {
      const n = count();
      const tag = navigates ? 'around' : 'plain';
      const shops = [];
      // Three rounds: a frame lost in any of them fails the test.
      for (let round = 1; round <= 3; ++round) {
        const frames = [0, 50, 200].map((ms) => ({ ms, src: `https://${OTHER}/frame-${tag}-${round}-${ms}` }));
        const loads = frames.map(({ src }) => s.net.waitForReport((r) => r.host === OTHER && r.data.event === 'load' && !r.data.top && r.data.href === src));
        const shop = `https://${OUTSIDE}/shop-${tag}-${round}`;
        if (navigates) shops.push(shop);
        remote.send(GAME, `const add = (src) => document.body.insertAdjacentHTML('beforeend', '<iframe src="' + src + '"></iframe>');
          ${navigates ? `location.href = '${SCHEME}' + encodeURIComponent('${shop}');` : ''}
          for (const { ms, src } of ${JSON.stringify(frames)}) ms ? setTimeout(() => add(src), ms) : add(src);`);
        await Promise.all(loads);
        if (navigates) await s.sb.waitForOpened(n + round);
      }
      await opened(shops, n);
      await gameStays();
    });
  }

  test("fullscreen: an outside top document's requestFullscreen() leaves the window, the game takes it", async () => {
    // The page reports the click, then how its request ended; WebKitGTK 2.50 may leave a refused one pending.
    const request = `document.body.innerHTML = '<button style="position:fixed;inset:0;width:100%;height:100%">full</button>';
      document.querySelector('button').onclick = () => { report({ clicked: true });
        document.documentElement.requestFullscreen()
          .then(() => report({ fullscreen: 'granted' }), (e) => report({ fullscreen: 'refused' })); }`;
    const click = async (host, what) => {
      const before = s.net.reports.length;
      await s.sb.click(640, 400, { window: windowId });
      return s.net.waitForReport((r) => s.net.reports.indexOf(r) >= before && r.host === host && r.data[what]);
    };
    remote.send(GAME, `location.href = 'https://${OUTSIDE}/?ref=kestrova.com'`);
    await s.net.waitForReport((r) => r.host === OUTSIDE && r.data.event === 'load' && r.data.top && r.data.href.includes('ref=kestrova'));
    const geometry = await s.sb.geometry(windowId);
    await remote.run(OUTSIDE, request);
    await click(OUTSIDE, 'clicked');
    assert.equal((await remote.run(OUTSIDE, 'document.fullscreenElement')).data.result, null);
    assert.ok(!(await s.sb.wmState(windowId)).includes('_NET_WM_STATE_FULLSCREEN'));
    assert.deepEqual(await s.sb.geometry(windowId), geometry);
    assert.ok(!s.net.reports.some((r) => r.host === OUTSIDE && r.data.fullscreen === 'granted'));

    // Back on the game, the same request takes the window fullscreen.
    const again = nextReport((r) => r.host === GAME && r.data.event === 'load');
    remote.send(OUTSIDE, `location.href = '${GAME_URL}'`);
    game = await again;
    await remote.run(GAME, request);
    assert.equal((await click(GAME, 'fullscreen')).data.fullscreen, 'granted');
    await s.sb.waitForWmState(windowId, ['_NET_WM_STATE_FULLSCREEN']);
  });

  // Last: the game's blob replaces the game page.
  test("a third-party frame's blob: top-level navigation leaves the game, a game blob loads", async () => {
    const n = count();
    const blobPage = (mark) => `URL.createObjectURL(new Blob(['<script>navigator.sendBeacon("https://' + location.host +
      '/__report", JSON.stringify({ blob: "${mark}", top: window === top }))</script>'], { type: 'text/html' }))`;
    const click = await frameButton(`top.location.href = ${blobPage('third-party')}; report({ clicked: true })`);
    const before = s.net.reports.length;
    await click();
    await s.net.waitForReport((r) => s.net.reports.indexOf(r) >= before && r.host === OTHER && r.data.clicked);
    // The blob needs no network: it has been decided by the time the game page answers.
    await gameStays();
    await gameStays();
    // The game's own blob stays, and shows what the third-party one would have shown.
    remote.send(GAME, `location.href = ${blobPage('game')}`);
    const loaded = await s.net.waitForReport((r) => r.data.blob !== undefined);
    assert.deepEqual(loaded.data, { blob: 'game', top: true });
    // The third-party blob was judged long before: nothing was opened for it.
    assert.deepEqual(s.sb.opened().slice(n), []);
  });
});

// Offline: the game host drops every connection, or has no address. The notice shows in place of the
// engine's error page, and Retry brings the game once the host answers.
for (const [offline, start, restore] of [
  ['drops every connection', (net) => net.route(GAME, (req) => req.socket.destroy()), (net) => net.route(GAME, (req, res) => html(res, GAME_PAGE))],
  ['has no address', () => {}, async (net) => { await net.addHost(GAME); net.route(GAME, (req, res) => html(res, GAME_PAGE)); }],
]) {
  test(`offline, the game host ${offline}: the notice with Retry shows, and Retry brings the game`, async (t) => {
    const net = await FakeInternet.start({ hosts: FAKE_HOSTS.filter((h) => offline !== 'has no address' || h !== GAME) });
    const sb = await Sandbox.create({ net });
    try {
      start(net);
      const app = sb.spawn(kestrovaBinary());
      const id = await sb.waitForWindow({ name: 'Kestrova', pid: app.pid, timeoutMs: 30_000 });
      // From the failed request where there is one, else from the window's appearance (which comes before the
      // web process has started).
      const since = offline === 'has no address' ? Date.now() : (await net.waitForRequest({ host: GAME }, 30_000)).time;
      const notice = await waitForScreen(sb, id, (p) => same(p.at(20, 20), NOTICE_COLOUR) && p.find(RETRY_COLOUR), { what: 'the offline notice' });
      t.diagnostic(`notice on screen ${Date.now() - since} ms after ${offline === 'has no address' ? 'the window appeared' : 'the game request'}`);
      await restore(net);
      const retry = notice.find(RETRY_COLOUR);
      await sb.click(retry.x + retry.width / 2, retry.y + retry.height / 2, { window: id });
      await net.waitForReport((r) => r.host === GAME && r.data.page === 'game');
      await waitForScreen(sb, id, (p) => same(p.at(640, 400), GAME_COLOUR), { what: 'the game' });
    } finally {
      await sb.dispose();
      await net.stop();
    }
  });
}

test('closing the window while a page keeps hundreds of calls in flight and reloads exits 0', async () => {
  const busy = `<!DOCTYPE html><title>Busy</title><script>
    navigator.sendBeacon('/__report', JSON.stringify({ busy: performance.timeOrigin }));
    for (let i = 0; i < 800; ++i) window.__FW_IPC__.invoke(i % 2 ? 'app:name' : 'window:is_maximized').catch(() => {});
    for (let i = 0; i < 20; ++i) history.pushState(null, '', '#' + i);
    setTimeout(() => location.reload(), 30);
  </script>`;
  const t = await session({ game: (res) => html(res, busy) });
  try {
    const { app, id } = await t.startWindow();
    await t.net.waitForReport(() => t.net.reports.filter((r) => r.data.busy).length >= 3, 30_000);
    await t.sb.close(id);
    assert.deepEqual(await app.waitForExit(20_000), { code: 0, signal: null });
  } finally {
    await t.dispose();
  }
});
