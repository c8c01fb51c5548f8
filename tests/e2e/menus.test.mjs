// Menus in the real window: a game page builds a menu bar, the player opens it with the mouse and uses its
// accelerator, the page pops up a context menu, and the bar goes with the menu and with the document.
import { test, before, beforeEach, after } from 'node:test';
import assert from 'node:assert/strict';
import { GAME_COLOUR, PAGE_CALL, same, waitForScreen } from './game.mjs';
import { html, waitFor } from './harness/index.mjs';
import { steeredWindow } from './remote.mjs';

const GAME = 'play.kestrova.com';
const OUTSIDE = 'other.example.net';

// A frame whose page the test writes: /frame?html=...
function frame(req, res) {
  const address = new URL(req.url, 'https://frame.invalid');
  if (address.pathname !== '/frame') return false;
  html(res, `<!DOCTYPE html>${address.searchParams.get('html') ?? ''}`);
  return true;
}

let w;
before(async () => {
  w = await steeredWindow([GAME, OUTSIDE], frame, { windowManager: true });
});
beforeEach(() => w.home());
after(() => w?.dispose());

// Page-side: the calls' answers as { ok } or { error }, and the menu events that reached the page.
const SETUP = `
  ${PAGE_CALL}
  window.menuEvents = [];
  window.menuHandler = window.__FW_IPC__.callback((message) => window.menuEvents.push(message));
`;

// The game's menu bar: a Game submenu with an item with an accelerator, a check item, a separator and a
// second item; the bar's handler gets every activation.
const BUILD = `(async () => {
  ${SETUP}
  const item = async (args) => { const a = await call('menu:new', args); if (a.error) throw new Error(a.error); return a.ok; };
  const newGame = await item({ kind: 'item', id: 'new-game', text: 'New game', accelerator: 'Ctrl+Shift+K' });
  const sound = await item({ kind: 'check', id: 'sound', text: 'Sound', checked: true });
  const line = await item({ kind: 'separator' });
  const hint = await item({ kind: 'item', id: 'hint', text: 'Hint', accelerator: 'Ctrl+Shift+H' });
  const game = await item({ kind: 'submenu', id: 'game', text: 'Game', items: [newGame, sound, line, hint] });
  const bar = await item({ kind: 'menu', items: [game], handler: window.menuHandler });
  window.menus = { newGame, sound, hint, game, bar };
  const set = await call('menu:set_as_window_menu', { rid: bar });
  return JSON.stringify({ menus: window.menus, set, found: await call('menu:get', { rid: bar, id: 'hint' }),
    items: await call('menu:items', { rid: game }) });
})()`;

const json = (code) => w.json(code);
const events = () => json('JSON.stringify(window.menuEvents)');
const waitForEvents = (n) => waitFor(async () => {
  const seen = await events();
  return seen.length >= n && seen;
}, { timeoutMs: 10_000, message: `${n} menu events` });

async function screen() {
  const file = `${w.s.sb.dir}/menus.png`;
  await w.s.sb.screenshot(file);
  return w.s.sb.pixels(file);
}

// The web view's place in the client area; a menu bar above it moves it down.
const viewY = async () => (await json(`window.__FW_IPC__.invoke('webview:position').then(JSON.stringify)`)).y;

// The popup menus that are shown: GTK maps each as a window of its own, which the window manager leaves
// alone (GTK keeps a 1 x 1 one of its own off the screen).
const popups = async () => (await w.s.sb.clients())
  .filter((c) => c.override_redirect && c.mapped && c.x >= 0 && c.y >= 0 && c.width > 20);

// The rows of a popup that hold text, disabled (grey) text too: runs of lines with some dark pixels, top to bottom, in root
// coordinates. Without a compositor the popup's shadow is drawn black: lines and columns all dark are
// margin, not text.
function textRows(pixels, box) {
  const rows = [];
  const [x0, x1] = [box.x + 10, box.x + Math.floor(box.width * 0.6)];
  for (let y = box.y; y < box.y + box.height; y++) {
    let dark = 0;
    for (let x = x0; x < x1; x++) {
      const [r, g, b] = pixels.at(x, y);
      if (r + g + b < 560) dark++;
    }
    const text = dark > 0 && dark < (x1 - x0) * 0.6;
    const last = rows.at(-1);
    if (text && last && last.end === y - 1) last.end = y;
    else if (text) rows.push({ start: y, end: y });
  }
  return rows.map((r) => ({ ...r, middle: Math.round((r.start + r.end) / 2) }));
}

async function openedPopup() {
  const [popup] = await waitFor(async () => {
    const shown = await popups();
    return shown.length > 0 && shown;
  }, { timeoutMs: 10_000, message: 'a popup menu' });
  // Drawn once it is mapped: wait for its text.
  const rows = await waitFor(async () => {
    const found = textRows(await screen(), popup);
    return found.length >= 2 && found;
  }, { timeoutMs: 10_000, message: 'the popup menu\'s text' });
  return { popup, rows };
}

test('a game page\'s menu bar shows above the game; mouse and accelerator reach the page; disabled and checked take effect', async () => {
  const built = await json(BUILD);
  assert.deepEqual(built.set, { ok: null });
  assert.deepEqual(built.found, { ok: built.menus.hint });
  assert.deepEqual(built.items.ok.map((i) => [i.id, i.kind]),
    [['new-game', 'item'], ['sound', 'check'], [String(built.items.ok[2].rid), 'separator'], ['hint', 'item']]);
  const { id } = w;
  const top = await waitFor(async () => {
    const y = await viewY();
    return y > 0 && y;
  }, { message: 'the menu bar' });
  const client = await w.s.sb.geometry(id);
  // The bar takes the top of the client area; the game fills the rest.
  await waitForScreen(w.s.sb, id, (p) => !same(p.at(4, Math.floor(top / 2)), GAME_COLOUR) &&
    same(p.at(4, top + 4), GAME_COLOUR) && same(p.at(1279, 799), GAME_COLOUR), { what: 'the menu bar above the game' });

  // The mouse: open Game on the bar, and choose New game, the first row.
  await w.s.sb.activate(id);
  await w.s.sb.click(24, Math.floor(top / 2), { window: id });
  let { popup, rows } = await openedPopup();
  assert.ok(popup.y >= client.y + top - 8, 'the submenu opens below the bar');
  await w.s.sb.click(popup.x + 40, rows[0].middle);
  assert.deepEqual((await waitForEvents(1))[0],
    { event: 'menu', id: built.menus.newGame, payload: { id: 'new-game', checked: null } });
  await waitFor(async () => (await popups()).length === 0, { message: 'the popup to close' });

  // The accelerator, with the page focused.
  await w.s.sb.click(640, 400, { window: id });
  await w.s.sb.key('ctrl+shift+k');
  assert.deepEqual((await waitForEvents(2))[1].payload, { id: 'new-game', checked: null });

  // Disabled, neither the accelerator nor the mouse reach the page; the next item's accelerator still does.
  assert.deepEqual(await json(`call('menu:set_enabled', { rid: menus.newGame, enabled: false }).then(JSON.stringify)`), { ok: null });
  await w.s.sb.key('ctrl+shift+k');
  await w.s.sb.key('ctrl+shift+h');
  assert.deepEqual((await waitForEvents(3)).slice(2).map((e) => e.payload.id), ['hint']);
  await w.s.sb.click(24, Math.floor(top / 2), { window: id });
  ({ popup, rows } = await openedPopup());
  await w.s.sb.click(popup.x + 40, rows[0].middle);
  // A disabled row may leave the popup open: it is closed before the menu opens again.
  if ((await popups()).length > 0) await w.s.sb.key('Escape');
  await waitFor(async () => (await popups()).length === 0, { message: 'the popup to close after the disabled row' });
  // The check item, second row: the click unchecks it, as the page set it checked.
  await w.s.sb.click(24, Math.floor(top / 2), { window: id });
  ({ popup, rows } = await openedPopup());
  await w.s.sb.click(popup.x + 40, rows[1].middle);
  const afterClicks = await waitForEvents(4);
  assert.deepEqual(afterClicks.slice(3).map((e) => e.payload), [{ id: 'sound', checked: false }]);
  assert.deepEqual(await json(`call('menu:is_checked', { rid: menus.sound }).then(JSON.stringify)`), { ok: false });
  // Checked again by the page, the next click unchecks it once more.
  await json(`call('menu:set_checked', { rid: menus.sound, checked: true }).then(JSON.stringify)`);
  await w.s.sb.click(24, Math.floor(top / 2), { window: id });
  ({ popup, rows } = await openedPopup());
  await w.s.sb.click(popup.x + 40, rows[1].middle);
  assert.deepEqual((await waitForEvents(5))[4].payload, { id: 'sound', checked: false });
  assert.equal((await events()).length, 5, 'the disabled item sent nothing');

  // A context menu where the page asks for it, in the web view's coordinates.
  await json(`call('menu:popup', { rid: menus.game, x: 300, y: 200 }).then(JSON.stringify)`);
  ({ popup, rows } = await openedPopup());
  const at = { x: client.x + 300, y: client.y + top + 200 };
  // Its first row lies just below and right of the point (the popup's shadow aside).
  assert.ok(popup.x <= at.x + 4 && popup.x + popup.width > at.x + 40, `popup at x ${popup.x}, asked ${at.x}`);
  assert.ok(rows[0].start >= at.y && rows[0].start < at.y + 40, `first row at y ${rows[0].start}, asked ${at.y}`);
  await w.s.sb.click(popup.x + 60, rows.at(-1).middle);
  assert.deepEqual((await waitForEvents(6))[5].payload, { id: 'hint', checked: null });

  // Released, the menu takes its bar with it.
  assert.deepEqual(await json(`call('resources:close', { rid: menus.bar }).then(JSON.stringify)`), { ok: null });
  await waitFor(async () => (await viewY()) === 0, { message: 'the bar to go' });
  await waitForScreen(w.s.sb, id, (p) => same(p.at(4, 4), GAME_COLOUR), { what: 'the game at the top again' });
  // With no accelerator to take it, the key reaches the page, which says when it has.
  await json(`window.keysSeen = []; addEventListener('keydown', (e) => window.keysSeen.push(e.key.toLowerCase())); JSON.stringify(true)`);
  await w.s.sb.click(640, 400, { window: id });
  await w.s.sb.key('ctrl+shift+h');
  await waitFor(async () => (await json('JSON.stringify(window.keysSeen)')).includes('h'), { message: 'the key to reach the page' });
  assert.equal((await events()).length, 6, 'a released menu\'s accelerator does nothing');
});

test('reloading the page leaves no menu bar; the default menu; bad accelerators, macOS roles and another origin\'s frame are refused', async () => {
  await json(BUILD);
  await waitFor(async () => (await viewY()) > 0, { message: 'the menu bar' });
  await w.reload();
  await waitFor(async () => (await viewY()) === 0, { message: 'no menu bar after the reload' });
  await waitForScreen(w.s.sb, w.id, (p) => same(p.at(4, 4), GAME_COLOUR), { what: 'the game at the top' });

  const answers = await json(`(async () => {
    ${SETUP}
    const menu = (await call('menu:default')).ok;
    const items = await call('menu:items', { rid: menu });
    const edit = items.ok[0].rid;
    const item = (await call('menu:new', { kind: 'item', text: 'x' })).ok;
    return JSON.stringify({
      items, edit: (await call('menu:items', { rid: edit })).ok.map((i) => i.id),
      bad: await call('menu:set_accelerator', { rid: item, accelerator: 'Ctrl+Shft+K' }),
      noKey: await call('menu:set_accelerator', { rid: item, accelerator: 'Ctrl+Shift' }),
      window: await call('menu:set_as_macos_window_menu', { rid: menu }),
      help: await call('menu:set_as_macos_help_menu', { rid: menu }),
      nested: await call('menu:append', { rid: edit, item: menu }),
      own: await call('menu:append', { rid: item, item: edit }),
    });
  })()`);
  assert.deepEqual(answers.items.ok.map((i) => [i.id, i.kind, i.text]), [['edit', 'submenu', 'Edit']]);
  assert.deepEqual(answers.edit.filter((id) => !/^\d+$/.test(id)), ['undo', 'redo', 'cut', 'copy', 'paste', 'select_all']);
  const invalid = (op, why) => ({ error: `invalid args for ${op}: ${why}` });
  assert.deepEqual(answers.bad, invalid('menu:set_accelerator',
    "invalid accelerator 'Ctrl+Shft+K': 'Shft' is no modifier (Ctrl, Shift, Alt, Super, CmdOrCtrl)"));
  assert.deepEqual(answers.noKey, invalid('menu:set_accelerator', "invalid accelerator 'Ctrl+Shift': it names no key, only modifiers"));
  const macos = (op) => ({ error: `${op} does not apply to this platform: the application's window and help menus are roles of macOS only` });
  assert.deepEqual(answers.window, macos('menu:set_as_macos_window_menu'));
  assert.deepEqual(answers.help, macos('menu:set_as_macos_help_menu'));
  assert.match(answers.nested.error, /cannot stand in another menu/);
  assert.match(answers.own.error, /holds no items/);

  // A frame of another origin has no menus at all; a frame of the game's own origin gets no events.
  const frames = await json(`new Promise((resolve) => {
    const results = {};
    addEventListener('message', (event) => {
      results[event.data.kind] = event.data.answers;
      if (Object.keys(results).length === 2) resolve(JSON.stringify(results));
    });
    const probe = (kind) => '<script>const call = (n, a) => window.__FW_IPC__.invoke(n, a).then((ok) => ({ ok }), (e) => ({ error: String(e) }));' +
      'Promise.all([call("menu:new", { kind: "item", text: "x" }), call("menu:new", { handler: 1 }), call("menu:set_as_window_menu", { rid: null })])' +
      '.then((answers) => parent.postMessage({ kind: "' + kind + '", answers }, "*"));</' + 'script>';
    for (const [kind, host] of [['other', '${OUTSIDE}'], ['same', '${GAME}']]) {
      const frame = document.createElement('iframe');
      frame.src = 'https://' + host + '/frame?html=' + encodeURIComponent(probe(kind));
      document.body.append(frame);
    }
  })`);
  const refused = (name) => ({ error: `Command ${name} not allowed by ACL` });
  assert.deepEqual(frames.other, [refused('menu:new'), refused('menu:new'), refused('menu:set_as_window_menu')]);
  assert.equal(typeof frames.same[0].ok, 'number');
  assert.deepEqual(frames.same[1], { error: 'invalid args for menu:new: only the top document of a web view can take events; frames get no events' });
  assert.deepEqual(frames.same[2], { ok: null });
});

test('closing the window with a menu bar and an open popup ends the program with status 0', async () => {
  await json(BUILD);
  await waitFor(async () => (await viewY()) > 0, { message: 'the menu bar' });
  await json(`call('menu:popup', { rid: menus.game, x: 100, y: 100 }).then(JSON.stringify)`);
  await openedPopup();
  await w.s.sb.close(w.id);
  assert.deepEqual(await w.app.waitForExit(15_000), { code: 0, signal: null });
});
