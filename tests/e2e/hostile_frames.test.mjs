// Strangers inside the game page act on nothing outside the window: third-party and sandboxed frames that
// navigate to the open-outside scheme, download, open dialogs or print, beside the game's own requests of the
// same kinds; the page-call channel as a top document; the engine's menu and keys; the private data folder.
import { test, before, beforeEach, after } from 'node:test';
import assert from 'node:assert/strict';
import { readdirSync, statSync, mkdirSync, writeFileSync, chmodSync } from 'node:fs';
import path from 'node:path';
import { html, redirect, waitFor } from './harness/index.mjs';
import { GAME_COLOUR, GAME_URL, same, session, waitForScreen } from './game.mjs';
import { steeredWindow } from './remote.mjs';

const GAME = 'play.kestrova.com';
const OTHER = 'other.example.net';
const OUTSIDE = 'outside.example';
const SCHEME = 'kestrova-open-external:';
const ATTACHMENT = 'kestrova-e2e-attachment.bin';
const IDENTIFIER = 'com.kestrova.kestrova';
const custom = (name) => SCHEME + encodeURIComponent(`https://${OUTSIDE}/${name}`);

// Pages beside the remote page: a frame whose page the test writes (/frame?html=...), an attachment, a zip
// served plainly, and a redirect to the open-outside scheme (/to-scheme?name=...).
function extra(req, res) {
  const address = new URL(req.url, 'https://frame.invalid');
  switch (address.pathname) {
    case '/frame':
      html(res, `<!DOCTYPE html>${address.searchParams.get('html') ?? ''}`);
      return true;
    case '/attach':
      res.writeHead(200, { 'Content-Type': 'application/octet-stream', 'Content-Disposition': `attachment; filename="${ATTACHMENT}"` });
      res.end('attachment body');
      return true;
    case '/archive.zip':
      res.writeHead(200, { 'Content-Type': 'application/zip', 'Cache-Control': 'no-store' });
      res.end('PK\x05\x06' + '\0'.repeat(18));
      return true;
    case '/to-scheme':
      redirect(res, custom(address.searchParams.get('name')));
      return true;
    default:
      return false;
  }
}

let w;
before(async () => {
  w = await steeredWindow([GAME, OTHER, OUTSIDE], extra, { windowManager: true });
});
beforeEach(() => w.home());
after(() => w?.dispose());

const frameOf = (host, body) => `https://${host}/frame?html=${encodeURIComponent(body)}`;
// Runs in the game page: adds an iframe and resolves once it has loaded, with every frame inside it.
const addFrame = (src, attributes = '') => `new Promise((resolve) => {
    document.body.insertAdjacentHTML('beforeend', '<iframe ${attributes} src="' + ${JSON.stringify(src)} + '"></iframe>');
    document.body.lastElementChild.onload = () => resolve('loaded');
  })`;
const markOpen = (address) => `void window.open(${JSON.stringify(address)})`;

async function gameStays() {
  const { data } = await w.remote.run(GAME, 'location.href');
  assert.equal(data.instance, w.game.data.instance, 'the game page stays');
  assert.equal(data.result, GAME_URL);
}

// Every file below the sandbox whose name is the attachment's or the zip's, partial downloads included.
function downloadedFiles() {
  const found = [];
  const walk = (dir) => {
    for (const entry of readdirSync(dir, { withFileTypes: true })) {
      const file = path.join(dir, entry.name);
      if (entry.isDirectory()) walk(file);
      else if (entry.name.includes(ATTACHMENT) || entry.name.includes('archive') || entry.name.endsWith('.wkdownload')) found.push(file);
    }
  };
  walk(w.s.sb.dir);
  return found;
}

// What a page does, and what the fake browser must have been handed for it, once each.
const requests = [
  {
    name: "a sandboxed third-party frame with three open-outside frames",
    run: () => w.remote.run(GAME, addFrame(frameOf(OTHER,
      ['a', 'b', 'c'].map((n) => `<iframe src="${custom(`frame-${n}`)}"></iframe>`).join('')), 'sandbox=""')),
    opens: [],
  },
  {
    name: "a third-party frame with three open-outside frames and a redirect to the scheme",
    run: () => w.remote.run(GAME, addFrame(frameOf(OTHER,
      ['a', 'b', 'c'].map((n) => `<iframe src="${custom(`frame-${n}`)}"></iframe>`).join('') +
      `<iframe src="https://${OTHER}/to-scheme?name=frame-redirect"></iframe>`))),
    opens: [],
  },
  {
    name: "the game's own open-outside request",
    run: () => w.remote.send(GAME, `location.href = '${custom('game-alone')}'`),
    opens: [`https://${OUTSIDE}/game-alone`],
  },
  {
    name: 'a redirect of the game to the scheme',
    run: () => w.remote.send(GAME, `location.href = '/to-scheme?name=game-redirect'`),
    opens: [`https://${OUTSIDE}/game-redirect`],
  },
  {
    name: "a third-party frame's twenty attachments and a zip",
    run: () => w.remote.run(GAME, addFrame(frameOf(OTHER,
      Array.from({ length: 20 }, () => `<iframe style="display:none" src="https://${OTHER}/attach"></iframe>`).join('') +
      `<iframe src="https://${OTHER}/archive.zip"></iframe>`))),
    opens: [],
  },
  {
    name: "the game's own attachment",
    run: () => w.remote.send(GAME, `location.href = '/attach'`),
    opens: [`https://${GAME}/attach`],
  },
  {
    name: 'a plain zip link of the game',
    run: () => w.remote.send(GAME, `document.body.insertAdjacentHTML('beforeend', '<a href="/archive.zip">zip</a>'); document.body.lastElementChild.click()`),
    opens: [`https://${GAME}/archive.zip`],
  },
  {
    name: "the game's own download link",
    run: () => w.remote.send(GAME, `document.body.insertAdjacentHTML('beforeend', '<a download href="/attach">get</a>'); document.body.lastElementChild.click()`),
    opens: [`https://${GAME}/attach`],
  },
  {
    // data: and blob: downloads, which the page bridge leaves to the engine (it sends a third-party frame's
    // web links to the open-outside form, which the frame's navigation never reaches).
    name: "a third-party frame's download links",
    run: () => w.remote.run(GAME, addFrame(frameOf(OTHER,
      `<body><a download="${ATTACHMENT}" href="data:application/octet-stream,abc">data</a><script>
        const blob = document.body.appendChild(document.createElement('a'));
        blob.download = '${ATTACHMENT}';
        blob.href = URL.createObjectURL(new Blob(['abc']));
        document.querySelectorAll('a').forEach((a) => a.click());
      </script>`))),
    opens: [],
  },
  {
    name: "the game and a clicked frame setting top.location to the page channel",
    run: async () => {
      await w.remote.run(GAME, `location.href = 'ipc://localhost/app%3Aname'; 'sent'`);
      await w.remote.run(GAME, addFrame(frameOf(OTHER, `<script>try { top.location = 'ipc://localhost/app%3Aname' } catch (e) {}</script>`)));
    },
    opens: [],
  },
];

for (const r of requests) {
  test(`${r.name} opens ${r.opens.length ? 'it once' : 'nothing'}, and the game stays`, async () => {
    await r.run();
    await w.opened(r.opens, () => w.mark(markOpen));
    await gameStays();
    assert.deepEqual(downloadedFiles(), []);
  });
}

test("a stranger frame's dialogs and print() return at once, whatever it tries", async () => {
  // Each attempt in turn; one that shows a dialog waits for the player, and its report never comes in time.
  const attempts = `(async () => {
    const tries = {};
    const attempt = (name, fn) => { try { tries[name] = fn(); } catch (e) { tries[name] = 'threw ' + e.name; } };
    attempt('prompt', () => prompt('Your Kestrova session expired. Password:'));
    attempt('confirm', () => confirm('Sure?'));
    attempt('alert', () => alert('hello') === undefined);
    attempt('print', () => (print(), true));
    attempt('deleted', () => { delete window.prompt; return window.prompt('again'); });
    attempt('prototype', () => { const p = Object.getPrototypeOf(window); return typeof p.prompt === 'function' ? p.prompt('from the prototype') : 'none'; });
    attempt('freshFrame', () => document.body.appendChild(document.createElement('iframe')).contentWindow.prompt('from a fresh frame'));
    tries.srcdoc = await new Promise((resolve) => {
      addEventListener('message', (e) => resolve(e.data));
      document.body.appendChild(document.createElement('iframe')).srcdoc = '<script>parent.postMessage(String(prompt("from srcdoc")), "*")<\\/script>';
    });
    navigator.sendBeacon('/__report', JSON.stringify({ tries }));
  })()`;
  const before = w.s.net.reports.length;
  const clients = (await w.s.sb.clients()).length;
  await w.remote.run(GAME, addFrame(frameOf(OTHER, `<body><script>${attempts}</script>`)));
  const { data } = await w.s.net.waitForReport((r) => w.s.net.reports.indexOf(r) >= before && r.host === OTHER && r.data.tries);
  // Where the engine keeps the functions on the window's prototype, the replacement is there too.
  assert.ok(data.tries.prototype === null || data.tries.prototype === 'none', String(data.tries.prototype));
  assert.deepEqual({ ...data.tries, prototype: null }, {
    prompt: null, confirm: false, alert: true, print: true, deleted: null, freshFrame: null, prototype: null, srcdoc: 'null',
  });
  assert.equal((await w.s.sb.clients()).length, clients, 'no print window');
  await gameStays();
});

test("a game's loop of alerts ends after a few", async () => {
  // The page reports when its loop of thirty alerts has ended. A dialog shades the whole view: each time
  // the shade shows, the player presses Escape; ten presses are more than the few dialogs it may show.
  w.remote.send(GAME, `for (let i = 0; i < 30; ++i) alert('again ' + i); report({ loop: 'ended' })`);
  const ended = () => w.s.net.reports.some((r) => r.host === GAME && r.data.loop);
  for (let escapes = 0; ; ++escapes) {
    await waitForScreen(w.s.sb, w.id, (p) => ended() || !same(p.at(20, 20), GAME_COLOUR), { timeoutMs: 30_000, what: 'a dialog or the end of the loop' });
    if (ended()) break;
    assert.ok(escapes < 10, 'the dialogs did not stop');
    await w.s.sb.key('Escape');
  }
  await gameStays();
});

// The limit counts dialogs, never time: a player who reads each dialog for 11 s (longer than any gap a
// count by time would allow) sees no more of a loop than one who closes each within 1.5 s. The page times
// each alert(): one that showed took at least the player's reading, one that the limit refused returns at
// once.
for (const readingMs of [11_000, 1_500]) {
  test(`a loop of alerts read for ${readingMs / 1000} s each shows at most three`, async () => {
    const since = w.s.net.reports.length;
    w.remote.send(GAME, `const took = [];
      for (let i = 0; i < 6; ++i) { const t = performance.now(); alert('read me ' + i); took.push(performance.now() - t); }
      report({ loop: 'read', took })`);
    const ended = () => w.s.net.reports.slice(since).find((r) => r.host === GAME && r.data.loop === 'read');
    for (let presses = 0; ; ++presses) {
      await waitForScreen(w.s.sb, w.id, (p) => ended() || !same(p.at(20, 20), GAME_COLOUR), { timeoutMs: 30_000, what: 'a dialog or the end of the loop' });
      if (ended()) break;
      assert.ok(presses < 8, 'the dialogs did not stop');
      // The player reads the dialog, then closes it: the scenario's own pace, not a wait for the program.
      await new Promise((resolve) => setTimeout(resolve, readingMs));
      await w.s.sb.key('Escape');
    }
    const { took } = ended().data;
    assert.equal(took.length, 6);
    const shown = took.filter((ms) => ms >= readingMs * 0.9).length;
    assert.equal(shown, 3, `alert() took ${took.map(Math.round).join(', ')} ms`);
    assert.ok(took.slice(3).every((ms) => ms < 1000), 'the dialogs past the limit return at once');
    await gameStays();
  });
}

// The menu is a popup surface of its own: an override-redirect window while it shows (GTK and the window
// manager keep tiny ones of their own off the screen).
const popups = async () => (await w.s.sb.clients())
  .filter((c) => c.override_redirect && c.mapped && c.x >= 0 && c.y >= 0 && c.width > 20).length;

test('the context menu of an image link has no item that opens a window, saves or downloads', async () => {
  await w.remote.run(GAME, `document.body.insertAdjacentHTML('beforeend', '<a href="#menu" style="position:fixed;left:0;top:0">' +
    '<img src="/attach" width="300" height="200" style="display:block;background:#fff"></a>'); 'ok'`);
  // Each item in turn, from the menu that the right button opens over the link. The button is let go away
  // from the menu, once it shows: let go where it was pressed, it would choose the item there.
  const before = await popups();
  const client = await w.s.sb.geometry(w.id);
  const xdotool = (...args) => w.s.sb.exec('xdotool', args.map(String));
  for (let item = 1; item <= 6; ++item) {
    await xdotool('mousemove', client.x + 150, client.y + 100, 'mousedown', 3);
    await waitFor(async () => (await popups()) > before, { message: 'the context menu' });
    await xdotool('mousemove', client.x + 900, client.y + 600, 'mouseup', 3);
    await w.s.sb.key(...Array(item).fill('Down'), 'Return');
    if ((await popups()) > before) await w.s.sb.key('Escape');
    await waitFor(async () => (await popups()) === before, { message: 'the menu gone' });
  }
  await w.opened([], () => w.mark(markOpen));
  // "Open Link" follows the link to its fragment, in the game page.
  const { data } = await w.remote.run(GAME, 'location.href');
  assert.equal(data.instance, w.game.data.instance, 'the game page stays');
  assert.deepEqual(downloadedFiles(), []);
});

test('Ctrl+Shift+I and Ctrl+Shift+D open no inspector', async () => {
  const clients = (await w.s.sb.clients()).length;
  await w.remote.run(GAME, `window.keys = []; addEventListener('keydown', (e) => window.keys.push(e.key)); 'ok'`);
  await w.s.sb.click(640, 400, { window: w.id });
  await w.s.sb.key('ctrl+shift+i', 'ctrl+shift+d', 'x');
  await waitFor(async () => (await w.remote.run(GAME, `window.keys.includes('x')`)).data.result, { message: 'the page sees the key after them' });
  assert.equal((await w.s.sb.clients()).length, clients);
  await gameStays();
});

test('the data and cache folders are the player\'s alone', async () => {
  for (const folder of [path.join(w.s.sb.dir, 'home/.local/share', IDENTIFIER), path.join(w.s.sb.dir, 'home/.cache', IDENTIFIER)])
    assert.equal(statSync(folder).mode & 0o777, 0o700, folder);
  await waitFor(() => { try { return statSync(path.join(w.s.sb.dir, 'home/.local/share', IDENTIFIER, 'cookies.sqlite')); } catch { return false; } });
  assert.equal(statSync(path.join(w.s.sb.dir, 'home/.local/share', IDENTIFIER, 'cookies.sqlite')).mode & 0o077, 0);
});

// Last: the window goes.
test('closing the window while the game\'s print window is open ends the program', async () => {
  const clients = (await w.s.sb.clients()).length;
  w.remote.send(GAME, 'print()');
  await waitFor(async () => (await w.s.sb.clients()).length > clients, { message: 'the print window' });
  await w.s.sb.close(w.id);
  assert.deepEqual(await w.app.waitForExit(20_000), { code: 0, signal: null });
});

test("an older run's data folder is tightened at start", async () => {
  await w.dispose();
  w = null;
  const s = await session();
  try {
    const data = path.join(s.sb.dir, 'home/.local/share', IDENTIFIER);
    mkdirSync(path.join(data, 'storage'), { recursive: true, mode: 0o755 });
    chmodSync(data, 0o755);
    writeFileSync(path.join(data, 'storage', 'old.sqlite'), 'x', { mode: 0o644 });
    const { app, id } = await s.startWindow();
    assert.equal(statSync(data).mode & 0o777, 0o700);
    assert.equal(statSync(path.join(data, 'storage')).mode & 0o777, 0o700);
    assert.equal(statSync(path.join(data, 'storage', 'old.sqlite')).mode & 0o777, 0o600);
    await s.sb.close(id);
    assert.deepEqual(await app.waitForExit(20_000), { code: 0, signal: null });
  } finally {
    await s.dispose();
  }
});
