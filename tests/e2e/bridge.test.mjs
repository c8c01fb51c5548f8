// The page bridge in the real window: window.open and link clicks that lead outside open in the browser.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { expectOpened, session, sleep } from './game.mjs';
import { remoteControl } from './remote.mjs';

const GAME = 'play.kestrova.com';

let s;
let remote;
let app;
let windowId;
let game;
before(async () => {
  s = await session();
  remote = remoteControl(s.net, [GAME]);
  ({ app, id: windowId } = await s.startWindow());
  game = await s.net.waitForReport((r) => r.host === GAME && r.data.event === 'load', 30_000);
});
after(() => s?.dispose());

const opened = (expected, seenBefore) => expectOpened(s.sb, expected, seenBefore);

async function stillOnTheGame() {
  const still = await remote.run(GAME, 'location.href');
  assert.equal(still.data.instance, game.data.instance, 'the game page stays');
  const windows = (await s.sb.clients()).filter((c) => c.pid === app.pid && c.mapped);
  assert.equal(windows.length, 1, 'no other window appeared');
}

test('window.open of a payment page and of an outside page returns the placeholder and opens the browser', async () => {
  const n = s.sb.opened().length;
  for (const address of ['https://checkout.stripe.com/c/pay/cs_1#fid', 'https://outside.example/w?a=1&b=2']) {
    const { data } = await remote.run(GAME, `(() => {
      const w = window.open(${JSON.stringify(address)});
      return JSON.stringify({ keys: Object.keys(w).sort(), closed: w.closed, focus: w.focus(), close: w.close() });
    })()`);
    assert.deepEqual(JSON.parse(data.result), { keys: ['close', 'closed', 'focus'], closed: false });
  }
  await opened(['https://checkout.stripe.com/c/pay/cs_1#fid', 'https://outside.example/w?a=1&b=2'], n);
  await stillOnTheGame();
});

test('window.open that the bridge passes on opens no window and returns null', async () => {
  const n = s.sb.opened().length;
  const { data } = await remote.run(GAME, `String(window.open('https://${GAME}/other', 'game-window'))`);
  assert.equal(data.result, 'null');
  await opened([], n);
  await stillOnTheGame();
});

test('a diverted link click runs no page listener below the document and opens the browser once', async () => {
  const n = s.sb.opened().length;
  await remote.run(GAME, `(() => {
    window.hits = [];
    document.body.insertAdjacentHTML('beforeend', '<a id="out" href="https://outside.example/link?x=1"' +
      ' style="position:fixed;left:0;top:0;width:400px;height:200px;display:block"><span>outside</span></a>');
    document.getElementById('out').addEventListener('click', () => hits.push('link'));
    document.body.addEventListener('click', () => hits.push('body'), true);
    document.addEventListener('click', () => hits.push('document'), true);
  })()`);
  await s.sb.click(100, 50, { window: windowId });
  await opened(['https://outside.example/link?x=1'], n);
  const { data } = await remote.run(GAME, 'JSON.stringify(hits)');
  assert.deepEqual(JSON.parse(data.result), ['document'], 'only a capturing listener on the document itself runs');
  await stillOnTheGame();
});
