// Tray icons in the real program: a game page's icon reaches a tray host on the session bus (a
// StatusNotifierItem watcher of the test's own, tools/tray_host.cpp) with its title, tooltip, pixels and
// menu; the host's click reaches the page; removal and reload take the icon away; with no host the page is
// told so.
import { test, before, beforeEach, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { once } from 'node:events';
import { existsSync } from 'node:fs';
import path from 'node:path';
import { PAGE_CALL } from './game.mjs';
import { findXTool, waitFor } from './harness/index.mjs';
import { steeredWindow } from './remote.mjs';

const GAME = 'play.kestrova.com';
const NO_HOST = 'tray:new: no tray host: nothing on the session bus provides org.kde.StatusNotifierWatcher, which ' +
  'tray hosts run to show StatusNotifierItem icons';

// Built beside the X helper.
function trayHostBinary() {
  const binary = process.env.KESTROVA_E2E_TRAY_HOST || path.join(path.dirname(findXTool()), 'e2e_tray_host');
  if (!existsSync(binary)) throw new Error(`the tray host is not built at ${binary}`);
  return binary;
}

// The tray host on the sandbox's session bus, with what it has said so far.
async function startTrayHost(busAddress) {
  const child = spawn(trayHostBinary(), [], { env: { DBUS_SESSION_BUS_ADDRESS: busAddress }, stdio: ['pipe', 'pipe', 'pipe'] });
  const host = { child, lines: [], stderr: '' };
  let text = '';
  child.stdout.setEncoding('utf8').on('data', (chunk) => {
    text += chunk;
    for (let end; (end = text.indexOf('\n')) >= 0; text = text.slice(end + 1)) host.lines.push(JSON.parse(text.slice(0, end)));
  });
  child.stderr.setEncoding('utf8').on('data', (chunk) => (host.stderr += chunk));
  host.next = (pred, message) => {
    const seen = host.lines.length;
    return () => waitFor(() => host.lines.slice(seen).find(pred), { timeoutMs: 10_000, message: () => `${message}; the host said ${JSON.stringify(host.lines.slice(seen))} ${host.stderr}` });
  };
  host.send = (command) => child.stdin.write(`${JSON.stringify(command)}\n`);
  // Resolves once the host has gone, and with it its names on the bus.
  host.stop = () => {
    const gone = child.exitCode !== null || child.signalCode !== null ? Promise.resolve() : once(child, 'exit');
    child.kill('SIGTERM');
    return gone;
  };
  await waitFor(() => host.lines.find((l) => l.event === 'ready'), { message: () => `the tray host to start: ${host.stderr}` });
  return host;
}

let w;
let host;
before(async () => {
  w = await steeredWindow([GAME]);
});
beforeEach(() => w.home());
after(async () => {
  await host?.stop();
  await w?.dispose();
});

const json = (code) => w.json(code);
const trayEvents = (n, message) => waitFor(async () => {
  const list = await json('JSON.stringify(window.trayEvents)');
  return list.length >= n && list;
}, { message });

// Page-side: calls answered as { ok } or { error }, and the tray and menu events that reached the page.
const SETUP = `
  ${PAGE_CALL}
  window.trayEvents = [];
  window.trayHandler = window.__FW_IPC__.callback((message) => window.trayEvents.push(message));
`;
// A 2 x 1 icon: an opaque red pixel and a half-transparent blue one.
const ICON = `(await call('image:new', { width: 2, height: 1, rgba: [255, 0, 0, 255, 0, 0, 255, 128] })).ok`;
const ARGB = Buffer.from([255, 255, 0, 0, 128, 0, 0, 255]).toString('base64');

test('without a tray host the page is told that none is there', async () => {
  // The case holds on its own: a host that another case started goes first.
  await host?.stop();
  host = undefined;
  const answer = await json(`(async () => { ${SETUP} return JSON.stringify(await call('tray:new', { icon: ${ICON} })); })()`);
  assert.deepEqual(answer, { error: NO_HOST });
});

test('an icon registers with its title, tooltip, pixels and menu, the host\'s clicks reach the page, and removal and reload unregister it', async () => {
  host = await startTrayHost(w.s.sb.busAddress);
  const registered = host.next((l) => l.event === 'registered', 'the icon to register');
  const made = await json(`(async () => {
    ${SETUP}
    const tray = await call('tray:new', { id: 'kestrova', icon: ${ICON}, title: 'Kestrova', tooltip: 'Tiles left: 42',
      handler: window.trayHandler });
    return JSON.stringify({ tray, again: await call('tray:new', { id: 'kestrova' }), found: await call('tray:get_by_id', { id: 'kestrova' }) });
  })()`);
  assert.equal(typeof made.tray.ok, 'number');
  assert.deepEqual(made.again, { error: "invalid args for tray:new: a tray icon with the identifier 'kestrova' exists" });
  assert.deepEqual(made.found, { ok: made.tray.ok });
  const seen = await registered();
  const { service } = seen;
  assert.match(service, /^org\.kde\.StatusNotifierItem-\d+-\d+$/);
  const { Title, ToolTip, IconPixmap, Status, Id, Category, ItemIsMenu } = seen.properties;
  assert.deepEqual({ Title, ToolTip, IconPixmap, Status, Id, Category, ItemIsMenu }, {
    Title: 'Kestrova', ToolTip: ['', [], 'Kestrova', 'Tiles left: 42'], IconPixmap: [[2, 1, ARGB]], Status: 'Active',
    Id: 'com.kestrova.kestrova', Category: 'ApplicationStatus', ItemIsMenu: false,
  });

  // The host's click and right click reach the page.
  host.send({ call: 'Activate', service, x: 10, y: 20 });
  host.send({ call: 'ContextMenu', service, x: 30, y: 40 });
  const events = await trayEvents(2, 'the clicks to reach the page');
  assert.deepEqual(events, [
    { event: 'tray', id: made.tray.ok, payload: { id: 'kestrova', action: 'click', position: { x: 10, y: 20 } } },
    { event: 'tray', id: made.tray.ok, payload: { id: 'kestrova', action: 'right_click', position: { x: 30, y: 40 } } },
  ]);

  // Changes reach the host; the template flag has no meaning here, and the answer says so.
  const changed = host.next((l) => l.event === 'changed' && l.properties.ToolTip[3] === 'Tiles left: 41', 'the new tooltip');
  const answers = await json(`(async () => {
    const item = (await call('menu:new', { kind: 'item', id: 'new-game', text: 'New game', handler: window.trayHandler })).ok;
    const menu = (await call('menu:new', { items: [item] })).ok;
    return JSON.stringify({
      tooltip: await call('tray:set_tooltip', { rid: ${made.tray.ok}, tooltip: 'Tiles left: 41' }),
      template: await call('tray:set_icon_as_template', { rid: ${made.tray.ok}, template: true }),
      folder: await call('tray:set_temp_dir_path', { rid: ${made.tray.ok}, path: '/tmp' }),
      menu: await call('tray:set_menu', { rid: ${made.tray.ok}, menu }), item,
    });
  })()`);
  await changed();
  assert.deepEqual(answers.tooltip, { ok: null });
  assert.deepEqual(answers.template, { ok: 'this platform has no template images: the icon is shown as it is' });
  assert.deepEqual(answers.folder, { ok: "tray icons reach this platform's tray as pixels: no icon files are written" });

  // The menu, as a host reads it, and its item's click.
  const layout = host.next((l) => l.event === 'layout', 'the menu layout');
  host.send({ menu: service, id: 0 });
  const { answer, path: menuPath } = await layout();
  assert.equal(menuPath, '/MenuBar');
  const [, [, , children]] = answer;
  assert.deepEqual(children.map(([id, props]) => [id, props.label, props.enabled]), [[answers.item, 'New game', true]]);
  host.send({ click: service, id: answers.item });
  assert.deepEqual((await trayEvents(3, 'the menu click'))[2],
    { event: 'menu', id: answers.item, payload: { id: 'new-game', checked: null } });

  // Removed by its identifier, the icon leaves the host.
  const removed = host.next((l) => l.event === 'unregistered' && l.service === service, 'the removal');
  assert.deepEqual(await json(`call('tray:remove_by_id', { id: 'kestrova' }).then(JSON.stringify)`), { ok: true });
  await removed();
  assert.deepEqual(await json(`call('tray:get_by_id', { id: 'kestrova' }).then(JSON.stringify)`), { ok: null });

  // A reload takes the new document's predecessor's icon away.
  const again = host.next((l) => l.event === 'registered', 'a second icon');
  await json(`call('tray:new', { title: 'Again' }).then(JSON.stringify)`);
  const second = (await again()).service;
  const gone = host.next((l) => l.event === 'unregistered' && l.service === second, 'the reload to unregister the icon');
  await w.reload();
  await gone();
});

test('closing the window takes its page\'s icon out of the tray and ends the program with status 0', async () => {
  host ??= await startTrayHost(w.s.sb.busAddress);
  const registered = host.next((l) => l.event === 'registered', 'the icon to register');
  await json(`(async () => { ${SETUP} return JSON.stringify(await call('tray:new', { title: 'Kestrova', icon: ${ICON} })); })()`);
  const { service } = await registered();
  const gone = host.next((l) => l.event === 'unregistered' && l.service === service, 'the icon to leave');
  await w.s.sb.close(w.id);
  await gone();
  assert.deepEqual(await w.app.waitForExit(15_000), { code: 0, signal: null });
});
