// The navigation guard in the real window: what leaves for the browser, what stays, what frames may do.
import { test, before, beforeEach, after } from 'node:test';
import assert from 'node:assert/strict';
import { redirect } from './harness/index.mjs';
import { fresh } from './game.mjs';
import { steeredWindow } from './remote.mjs';
import { readFileSync } from 'node:fs';

// What the opener hands each platform's launch, shared with the unit and Windows tests.
const HOSTILE_ADDRESSES = JSON.parse(readFileSync(new URL('../shell/hostile_addresses.json', import.meta.url)));

const GAME = 'play.kestrova.com';
const FRAMES = 'deep.play.kestrova.com';
const OUTSIDE = 'outside.example';
const OTHER = 'other.example.net';
const PAY = 'checkout.stripe.com';
const ACTION = '/__kestrova_action__/open_external?url=';
const action = (address) => `location.href = '${ACTION}' + encodeURIComponent(${JSON.stringify(address)})`;

let w;
before(async () => {
  w = await steeredWindow([GAME, FRAMES, OUTSIDE, OTHER, PAY], (req, res) => {
    if (req.url === '/redirect-to-pay') return redirect(res, `https://${PAY}/pay/cs_1`), true;
    return false;
  });
});
beforeEach(() => w.home());
after(() => w?.dispose());

// The game page opens one more address by an action URL: once it is open, the program has decided on every
// navigation the test started before it.
const viaAction = () => w.mark(action);
const opened = (expected) => w.opened(expected, viaAction);
const report = (pred) => w.s.net.waitForReport(fresh(w.s.net.reports, pred));
const frameLoaded = (host) => report((r) => r.host === host && r.data.event === 'load' && !r.data.top);

// Runs `code` in the game page and then checks that the same document still answers.
async function fromGame(code) {
  const { data } = await w.remote.run(GAME, code);
  assert.equal(data.instance, w.game.data.instance, 'the game page runs it');
  const still = await w.remote.run(GAME, 'location.href');
  assert.equal(still.data.instance, w.game.data.instance, 'the game page stays');
  assert.equal(still.data.result, `https://${GAME}/`);
}

test('an action URL and a custom-scheme URL open their address, and the game page stays', async () => {
  const address = `https://${OUTSIDE}/a?b=1&c=%22`;
  await fromGame(action(address));
  await fromGame(`location.href = 'kestrova-open-external:' + encodeURIComponent('https://${OUTSIDE}/custom')`);
  await opened([address, `https://${OUTSIDE}/custom`]);
  assert.deepEqual(w.requestsTo(GAME).filter((r) => r.path.startsWith('/__kestrova_action__/')), [],
    'no action URL reached the server');
});

test('a game page navigating to an outside page sends the serialised address to the browser', async () => {
  await fromGame(`location.href = 'https://OUTSIDE.example/Page one'`);
  await opened([`https://${OUTSIDE}/Page%20one`]);
  assert.equal(w.requestsTo(OUTSIDE).length, 0, 'the outside page was never requested');
});

test('a server redirect from a game page to the payment domain is caught', async () => {
  await fromGame(`location.href = '/redirect-to-pay'`);
  await opened([`https://${PAY}/pay/cs_1`]);
  assert.equal(w.requestsTo(PAY).length, 0);
});

test('addresses that are not web or mail addresses reach no handler; metacharacters stay one argument', async () => {
  for (const address of ['file:///etc/passwd', '\\\\host\\share\\x.exe', '/usr/bin/xterm', 'javascript:alert(1)',
    'https://outside.example/\u0000x', 'vscode://file/etc/passwd'])
    await fromGame(action(address));
  await fromGame(action(`https://${OUTSIDE}/?q=&|<>^%"'`));
  await opened([`https://${OUTSIDE}/?q=&%7C%3C%3E%5E%25%22%27`]);
});

test('hostile addresses reach the desktop handler as one argument with nothing left to reinterpret', async () => {
  for (const { address } of HOSTILE_ADDRESSES) await fromGame(action(address));
  await opened(HOSTILE_ADDRESSES.filter((row) => row.launched !== null).map((row) => row.launched));
});

// The guard leaves other schemes to the web view, which opens nothing outside for them: a mail link reaches
// the mail program only through an open-outside request. The Windows backend keeps the same rule.
test('a top-level navigation to mailto: or another outside scheme opens nothing, and the game page stays', async () => {
  await fromGame(`location.href = 'mailto:a@${OUTSIDE}?subject=x'`);
  await fromGame(`location.href = 'mailto:help@${GAME}'`);
  await fromGame(`location.href = 'tel:+15550100'`);
  await opened([]);
});

test('frames: a payment iframe loads inside, an action URL in a frame opens nothing', async () => {
  const pay = frameLoaded(PAY);
  const frames = frameLoaded(FRAMES);
  await w.remote.run(GAME, `document.body.insertAdjacentHTML('beforeend',
    '<iframe src="https://${PAY}/elements"></iframe><iframe src="https://${FRAMES}/frame"></iframe>')`);
  await pay;
  await frames;
  const reached = w.s.net.waitForRequest(fresh(w.s.net.requests,
    (r) => r.host === FRAMES && r.path.startsWith('/__kestrova_action__/')));
  w.remote.send(FRAMES, action(`https://${OUTSIDE}/from-frame`));
  await reached;
  await fromGame('1');
  await opened([]);
});

test('a cross-origin frame that navigates the top document is judged like any top-level navigation', async () => {
  const other = frameLoaded(OTHER);
  await w.remote.run(GAME, `document.body.insertAdjacentHTML('beforeend', '<iframe src="https://${OTHER}/frame"' +
    ' style="position:fixed;left:0;top:0;width:400px;height:200px;border:0"></iframe>')`);
  await other;
  // The web view lets another origin's frame move the top document only on a user's click.
  await w.remote.run(OTHER, `document.body.innerHTML = '<button style="position:fixed;inset:0;width:100%;height:100%"' +
    ' onclick="top.location.href = \\'https://${OUTSIDE}/from-other-frame\\'">go</button>'`);
  await w.s.sb.click(200, 100, { window: w.id });
  await opened([`https://${OUTSIDE}/from-other-frame`]);
  await fromGame('1');
});

test('an outside page whose query names a game domain stays in the window', async () => {
  const page = report((r) => r.host === OUTSIDE && r.data.event === 'load' && r.data.top);
  w.remote.send(GAME, `location.href = 'https://${OUTSIDE}/login?return=https://${GAME}/'`);
  assert.equal((await page).data.href, `https://${OUTSIDE}/login?return=https://${GAME}/`);
  // Back on a game page, which opens the mark: the outside page's navigation had been decided long before.
  await w.steer();
  await opened([]);
});
