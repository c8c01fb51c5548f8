// Page calls in the real window: operations, the program's command and events, each decided by the calling
// frame's origin. The pages are the fake internet's; they call through the framework's internal entry point
// and report what they got.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { html } from './harness/index.mjs';
import { GAME_HOST, expectOpened, session } from './game.mjs';

const REFUSED = (name) => `Command ${name} not allowed by ACL`;
// The sandbox's one screen.
const SCREEN = { name: 'screen', position: { x: 0, y: 0 }, size: { width: 3000, height: 2000 }, scale_factor: 1 };
// A GET is no page call, whoever sends it.
const GET = { status: 403, body: 'page calls are POST requests with an Origin' };
const IDENTIFIER = 'com.kestrova.kestrova';
const PNG = JSON.stringify([137, 80, 78, 71, 13, 10, 26, 10, 0, 0, 0, 13, 73, 72, 68, 82, 0, 0, 0, 2, 0, 0, 0, 1, 8, 6,
  0, 0, 0, 244, 34, 127, 138, 0, 0, 0, 14, 73, 68, 65, 84, 120, 156, 99, 248, 207, 192, 0, 66, 13, 0, 15, 122, 3, 126,
  119, 233, 127, 151, 0, 0, 0, 0, 73, 69, 78, 68, 174, 66, 96, 130]);

// The calls every probe makes; the command's addresses name the page so that an opened one would show who.
const PROBE = `
  const CALLS = [
    ['name', 'app:name'], ['version', 'app:version'], ['identifier', 'app:identifier'],
    ['maximized', 'window:is_maximized'], ['close', 'window:close'],
    ['command', 'open_external', { url: 'https://outside.example/command?from=' + location.host }],
    ['cased', 'Open_External', { url: 'https://outside.example/cased?from=' + location.host }],
    ['emit', 'event:emit', { event: 'e2e_probe', payload: { from: location.href } }],
  ];
  const report = (data) => navigator.sendBeacon('/__report', JSON.stringify({ href: location.href, top: window === top, ...data }));
  const call = (name, args) => window.__FW_IPC__.invoke(name, args)
    .then((ok) => ({ ok }), (error) => ({ error: String(error) }));
  // Requests written by hand, past the entry point: a page that claims another page's address, and a GET.
  const raw = (name, init) => fetch('ipc://localhost/' + encodeURIComponent(name), init)
    .then(async (r) => ({ status: r.status, body: await r.json() }), (error) => ({ failed: String(error) }));
  async function probe() {
    const results = {};
    for (const [key, name, args] of CALLS) results[key] = await call(name, args);
    results.forged = await raw('app:name', { method: 'POST', body: JSON.stringify({ args: {}, href: 'https://play.kestrova.com/' }) });
    results.get = await raw('app:name', { method: 'GET' });
    return results;
  }
  const entry = { present: typeof window.__FW_IPC__ === 'object', listed: Object.keys(window).includes('__FW_IPC__') };
`;

const MARK = 'https://outside.example/last';

// The game page: probes, shows that events travel (to its own listener, and to the program's listener for
// open_external), and asks again whether the window is maximized whenever its size changes.
const GAME_PAGE = `<!DOCTYPE html><title>Game</title><script>${PROBE}
  addEventListener('load', async () => {
    const results = await probe();
    const handler = window.__FW_IPC__.callback((message) => report({ kind: 'delivered', message }));
    const listened = await call('event:listen', { event: 'ping', handler });
    await call('event:emit', { event: 'ping', payload: { n: 1 } });
    await call('event:emit_to', { target: 'main', event: 'ping', payload: { n: 2 } });
    await call('event:emit_to', { target: 'elsewhere', event: 'ping', payload: { n: 3 } });
    await call('event:unlisten', { id: listened.ok });
    await call('event:emit', { event: 'ping', payload: { n: 4 } });
    const sent = await call('event:emit', { event: 'open_external', payload: { url: 'https://outside.example/x' } });
    // A 2 x 1 PNG: one opaque red pixel, one half-transparent blue one.
    const image = await call('image:from_bytes', { bytes: ${PNG} });
    const state = {
      title: await call('window:title'), windows: await call('window:list'), webviews: await call('webview:list'),
      scale: await call('window:scale_factor'),
      size: await call('image:size', { rid: image.ok }), rgba: await call('image:rgba', { rid: image.ok }),
      closed: await call('resources:close', { rid: image.ok }), gone: await call('image:size', { rid: image.ok }),
      menu: await call('menu:new'), tray: await call('tray:new'),
      localFile: await call('image:from_path', { path: '/usr/share/icons/hicolor/48x48/apps/xterm-color.png' }),
      appData: await call('path:resolve_directory', { directory: 'app_data' }),
      joined: await call('path:join', { paths: ['a', '../b', 'c.txt'] }),
      monitors: await call('window:available_monitors'), current: await call('window:current_monitor'),
      outerSize: await call('window:outer_size'), innerSize: await call('window:inner_size'),
      viewSize: await call('webview:size'), viewPosition: await call('webview:position'),
    };
    // Measured, not judged: the time of one call's round trip, over 200 calls in a row.
    const started = performance.now();
    for (let i = 0; i < 200; i++) await call('app:name');
    const callMs = (performance.now() - started) / 200;
    report({ kind: 'game', entry, results, listened, sent, state, callMs });
    // Last, one more address through the program's listener: the test waits for it instead of a pause.
    await call('event:emit', { event: 'open_external', payload: { url: '${MARK}' } });
    addEventListener('resize', async () => report({ kind: 'resize', maximized: await call('window:is_maximized'),
      position: await call('window:inner_position'), size: await call('window:inner_size'),
      outer: await call('window:outer_position') }));
  });
</script>`;

test('a game page reads window state and application information, is refused close and the command, and its event reaches the program', async (t) => {
  const s = await session({ windowManager: true, game: (res) => html(res, GAME_PAGE) });
  try {
    const { app, id } = await s.startWindow();
    const game = (await s.net.waitForReport((r) => r.data.kind === 'game', 30_000)).data;
    assert.equal(game.href, `https://${GAME_HOST}/`);
    t.diagnostic(`one page call's round trip: ${game.callMs.toFixed(3)} ms`);
    // One internal entry point, not listed among the page's globals.
    assert.deepEqual(game.entry, { present: true, listed: false });
    assert.deepEqual(game.results, {
      name: { ok: 'Kestrova' },
      version: { ok: '0.4.0' },
      identifier: { ok: IDENTIFIER },
      maximized: { ok: false },
      close: { error: REFUSED('window:close') },
      command: { error: REFUSED('open_external') },
      cased: { error: REFUSED('Open_External') },
      emit: { ok: null },
      forged: { status: 200, body: 'Kestrova' },
      get: GET,
    });
    assert.deepEqual(game.sent, { ok: null });
    const [left, right, top, bottom] = (await s.sb.property(id, '_NET_FRAME_EXTENTS')).value;
    assert.ok(top > 0, 'openbox draws a title bar');
    assert.deepEqual(game.state, {
      title: { ok: 'Kestrova' }, windows: { ok: ['main'] }, webviews: { ok: [{ label: 'main', window: 'main' }] },
      scale: { ok: 1 },
      size: { ok: { width: 2, height: 1 } }, rgba: { ok: Buffer.from([255, 0, 0, 255, 0, 0, 255, 128]).toString('base64') },
      closed: { ok: null }, gone: game.state.gone,
      appData: { ok: `${s.sb.environment().XDG_DATA_HOME}/${IDENTIFIER}` },
      joined: { ok: 'b/c.txt' },
      monitors: { ok: [SCREEN] }, current: { ok: SCREEN },
      // The window manager's frame, as it announces it, is what the outer size adds.
      outerSize: { ok: { width: 1280 + left + right, height: 800 + top + bottom } },
      innerSize: { ok: { width: 1280, height: 800 } },
      viewSize: { ok: { width: 1280, height: 800 } }, viewPosition: { ok: { x: 0, y: 0 } },
      menu: game.state.menu,
      // The sandbox's session bus has no tray host.
      tray: { error: 'tray:new: no tray host: nothing on the session bus provides org.kde.StatusNotifierWatcher, which tray hosts run to show StatusNotifierItem icons' },
      localFile: { error: 'image:from_path: remote pages may not read local files' },
    });
    assert.match(game.state.gone.error, /no resource with id/);
    assert.equal(typeof game.state.menu.ok, 'number', 'a menu');
    // The page's listener got the event sent to all and the one sent to its web view, until it stopped
    // listening; the one sent to another target did not reach it.
    await s.net.waitForReport((r) => r.data.kind === 'delivered' && r.data.message.payload.n === 2);

    // The event reached the program's listener, which opened its address; the refused commands opened nothing.
    await expectOpened(s.sb, ['https://outside.example/x'], 0, () => MARK);

    const delivered = s.net.reports.filter((r) => r.data.kind === 'delivered').map((r) => r.data.message)
      .sort((a, b) => a.payload.n - b.payload.n); // beacons may arrive in any order
    assert.deepEqual(delivered, [1, 2].map((n) => ({ event: 'ping', id: game.listened.ok, payload: { n } })));

    // The refused close left the window and the program alone.
    assert.ok(app.running);
    assert.deepEqual(await s.sb.windows('Kestrova', { pid: app.pid }), [id]);

    await s.sb.maximize(id);
    await s.sb.waitForWmState(id, ['_NET_WM_STATE_MAXIMIZED_VERT', '_NET_WM_STATE_MAXIMIZED_HORZ']);
    const big = await s.sb.waitForGeometry(id, (g) => g.width > 2000);
    // The page sees the maximized state, and the position and size that the X server reports for the window.
    const resized = await s.net.waitForReport((r) => r.data.kind === 'resize' && r.data.maximized.ok === true &&
      r.data.size.ok?.width === big.width && r.data.position.ok?.x === big.x && r.data.position.ok?.y === big.y);
    assert.deepEqual(resized.data.size, { ok: { width: big.width, height: big.height } });
    // Maximized, the frame is another one (openbox drops the borders).
    const [maxLeft, , maxTop] = (await s.sb.property(id, '_NET_FRAME_EXTENTS')).value;
    assert.deepEqual(resized.data.outer, { ok: { x: big.x - maxLeft, y: big.y - maxTop } });

    await s.sb.close(id);
    assert.deepEqual(await app.waitForExit(15_000), { code: 0, signal: null });
  } finally {
    await s.dispose();
  }
});

// The pages that the origin test walks through, in order; each probes, then goes on to the next. The first
// also holds three frames: one of its own origin, one of a third party and one sandboxed (an opaque origin).
const WALK = [
  `https://${GAME_HOST}/`,
  'https://deep.play.kestrova.com/board?level=2&seed=7#tile-3',
  'https://play.kestrova.games/',
  'https://kestrova.com/',
  `http://${GAME_HOST}/plain`,
  // The navigation guard keeps a page in the window when its address names a game domain anywhere.
  'https://outside.example/?ref=kestrova.com',
];
const FRAMES = [
  `https://${GAME_HOST}/frame?kind=same`,
  'https://other.example.net/frame?kind=third-party',
];

const walkPage = (frames) => `<!DOCTYPE html><title>Walk</title><script>${PROBE}
  const WALK = ${JSON.stringify(WALK)};
  // Go on once the page and every frame have reported; a frame that never does stops the walk, and the
  // time-out lists the reports that came.
  let waiting = ${frames ? FRAMES.length + 2 : 1};
  const next = () => { const i = WALK.indexOf(location.href); if (i >= 0 && i + 1 < WALK.length) location.href = WALK[i + 1]; };
  const done = () => { if (--waiting === 0) next(); };
  addEventListener('message', done);
  addEventListener('load', async () => {
    const results = await probe();
    report({ kind: 'walk', entry, results });
    done();
  });
</script>${frames ? FRAMES.map((src) => `<iframe src="${src}"></iframe>`).join('') +
  `<iframe sandbox="allow-scripts" src="https://${GAME_HOST}/frame?kind=sandboxed"></iframe>` : ''}`;

const FRAME_PAGE = `<!DOCTYPE html><script>${PROBE}
  probe().then((results) => { report({ kind: 'frame', entry, results }); parent.postMessage('done', '*'); });
</script>`;

test('only https pages below the game domains have operations; other origins, third-party and sandboxed frames have none', async () => {
  const serve = (req, res) => {
    const path = req.url.split('?')[0];
    if (path === '/frame') return html(res, FRAME_PAGE);
    html(res, walkPage(req.headers.host === GAME_HOST && path === '/'));
  };
  const s = await session({ game: (res, req) => serve(req, res) });
  for (const host of ['deep.play.kestrova.com', 'play.kestrova.games', 'kestrova.com', 'outside.example', 'other.example.net'])
    s.net.route(host, (req, res) => serve(req, res));
  try {
    await s.startWindow();
    const last = WALK[WALK.length - 1];
    await s.net.waitForReport((r) => r.data.kind === 'walk' && r.data.href === last, 60_000);
    const seen = (kind, href) => s.net.reports.filter((r) => r.data.kind === kind && r.data.href === href);

    const granted = () => ({
      name: { ok: 'Kestrova' }, version: { ok: '0.4.0' }, identifier: { ok: IDENTIFIER },
      maximized: { ok: false }, close: { error: REFUSED('window:close') },
      command: { error: REFUSED('open_external') }, cased: { error: REFUSED('Open_External') },
      emit: { ok: null },
      forged: { status: 200, body: 'Kestrova' },
      get: GET,
    });
    const none = {
      name: { error: REFUSED('app:name') }, version: { error: REFUSED('app:version') },
      identifier: { error: REFUSED('app:identifier') }, maximized: { error: REFUSED('window:is_maximized') },
      close: { error: REFUSED('window:close') }, command: { error: REFUSED('open_external') },
      cased: { error: REFUSED('Open_External') }, emit: { error: REFUSED('event:emit') },
      // Claiming the game's address does not make a page the game.
      forged: { status: 400, body: REFUSED('app:name') },
      get: GET,
    };
    const expected = [
      [WALK[0], granted()],
      [WALK[1], granted()], // two levels below the primary domain, with a query and a fragment
      [WALK[2], granted()], // the secondary domain
      [WALK[3], none], // the bare primary domain
      [WALK[4], none], // http
      [WALK[5], none], // another origin
    ];
    for (const [href, results] of expected) {
      const reports = seen('walk', href);
      assert.equal(reports.length, 1, `one report from ${href}`);
      assert.deepEqual(reports[0].data.results, results, href);
      assert.equal(reports[0].data.entry.present, true, href);
    }

    const frames = s.net.reports.filter((r) => r.data.kind === 'frame');
    const frame = (kind) => frames.find((r) => r.data.href.endsWith(`kind=${kind}`));
    assert.deepEqual(frame('same')?.data.results, granted(), 'a frame of the game origin');
    assert.deepEqual(frame('third-party')?.data.results, none, 'a third-party frame');
    assert.deepEqual(frame('sandboxed')?.data.results, none, 'a sandboxed frame');
    assert.equal(frames.every((r) => r.data.top === false), true);

    // No refused command opened anything.
    assert.deepEqual(s.sb.opened(), []);
  } finally {
    await s.dispose();
  }
});
