// The navigation guard in the real window: what leaves for the browser, what stays, what frames may do.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { redirect } from './harness/index.mjs';
import { expectOpened, session, sleep } from './game.mjs';
import { remoteControl } from './remote.mjs';

const GAME = 'play.kestrova.com';
const FRAMES = 'deep.play.kestrova.com';
const OUTSIDE = 'outside.example';
const OTHER = 'other.example.net';
const PAY = 'checkout.stripe.com';
const ACTION = '/__kestrova_action__/open_external?url=';

let s;
let remote;
let game; // the game page's first report: the window must keep this document
let windowId;
before(async () => {
  s = await session();
  remote = remoteControl(s.net, [GAME, FRAMES, OUTSIDE, OTHER, PAY], (req, res) => {
    if (req.url === '/redirect-to-pay') return redirect(res, `https://${PAY}/pay/cs_1`), true;
    return false;
  });
  ({ id: windowId } = await s.startWindow());
  game = await s.net.waitForReport((r) => r.host === GAME && r.data.event === 'load', 30_000);
});
after(() => s?.dispose());

// Runs `code` in the game page and then checks that the same document still answers.
async function fromGame(code) {
  remote.send(GAME, code);
  await sleep(300);
  const still = await remote.run(GAME, 'location.href');
  assert.equal(still.data.instance, game.data.instance, 'the game page stays');
  assert.equal(still.data.result, `https://${GAME}/`);
}

const opened = (expected, seenBefore) => expectOpened(s.sb, expected, seenBefore);

const count = () => s.sb.opened().length;
const requestsTo = (host) => s.net.requests.filter((r) => r.host === host && r.path !== '/__command' && r.method === 'GET');

test('an action URL and a custom-scheme URL open their address, and the game page stays', async () => {
  const n = count();
  const address = `https://${OUTSIDE}/a?b=1&c=%22`;
  await fromGame(`location.href = '${ACTION}' + encodeURIComponent(${JSON.stringify(address)})`);
  await fromGame(`location.href = 'kestrova-open-external:' + encodeURIComponent('https://${OUTSIDE}/custom')`);
  await opened([address, `https://${OUTSIDE}/custom`], n);
});

test('a game page navigating to an outside page sends the serialised address to the browser', async () => {
  const n = count();
  await fromGame(`location.href = 'https://OUTSIDE.example/Page one'`);
  await opened([`https://${OUTSIDE}/Page%20one`], n);
  assert.equal(requestsTo(OUTSIDE).length, 0, 'the outside page was never requested');
});

test('a server redirect from a game page to the payment domain is caught', async () => {
  const n = count();
  await fromGame(`location.href = '/redirect-to-pay'`);
  await opened([`https://${PAY}/pay/cs_1`], n);
  assert.equal(requestsTo(PAY).length, 0);
});

test('addresses that are not web or mail addresses reach no handler; metacharacters stay one argument', async () => {
  const n = count();
  for (const address of ['file:///etc/passwd', '\\\\host\\share\\x.exe', '/usr/bin/xterm', 'javascript:alert(1)',
    'https://outside.example/\u0000x', 'vscode://file/etc/passwd'])
    await fromGame(`location.href = '${ACTION}' + encodeURIComponent(${JSON.stringify(address)})`);
  await fromGame(`location.href = '${ACTION}' + encodeURIComponent(${JSON.stringify(`https://${OUTSIDE}/?q=&|<>^%"'`)})`);
  await opened([`https://${OUTSIDE}/?q=&|%3C%3E^%%22%27`], n);
});

test('frames: a payment iframe loads inside, an action URL in a frame opens nothing', async () => {
  const n = count();
  await remote.run(GAME, `document.body.insertAdjacentHTML('beforeend',
    '<iframe src="https://${PAY}/elements"></iframe><iframe src="https://${FRAMES}/frame"></iframe>')`);
  await s.net.waitForReport((r) => r.host === PAY && r.data.event === 'load' && !r.data.top);
  await s.net.waitForReport((r) => r.host === FRAMES && r.data.event === 'load' && !r.data.top);
  remote.send(FRAMES, `location.href = '${ACTION}' + encodeURIComponent('https://${OUTSIDE}/from-frame')`);
  await s.net.waitForRequest((r) => r.host === FRAMES && r.path.startsWith('/__kestrova_action__/'));
  await fromGame('1');
  await opened([], n);
});

test('a cross-origin frame that navigates the top document is judged like any top-level navigation', async () => {
  const n = count();
  await remote.run(GAME, `document.body.insertAdjacentHTML('beforeend', '<iframe src="https://${OTHER}/frame"' +
    ' style="position:fixed;left:0;top:0;width:400px;height:200px;border:0"></iframe>')`);
  await s.net.waitForReport((r) => r.host === OTHER && r.data.event === 'load' && !r.data.top);
  // The web view lets another origin's frame move the top document only on a user's click.
  await remote.run(OTHER, `document.body.innerHTML = '<button style="position:fixed;inset:0;width:100%;height:100%"' +
    ' onclick="top.location.href = \\'https://${OUTSIDE}/from-other-frame\\'">go</button>'`);
  await s.sb.click(200, 100, { window: windowId });
  await opened([`https://${OUTSIDE}/from-other-frame`], n);
  await fromGame('1');
});

test('an outside page whose query names a game domain stays in the window', async () => {
  const n = count();
  remote.send(GAME, `location.href = 'https://${OUTSIDE}/login?return=https://${GAME}/'`);
  const page = await s.net.waitForReport((r) => r.host === OUTSIDE && r.data.event === 'load' && r.data.top);
  assert.equal(page.data.href, `https://${OUTSIDE}/login?return=https://${GAME}/`);
  await opened([], n);
});
