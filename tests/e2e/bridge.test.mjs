// The page bridge in the real window: window.open and link clicks that lead outside open in the browser.
import { test, before, beforeEach, after } from 'node:test';
import assert from 'node:assert/strict';
import { steeredWindow } from './remote.mjs';

const GAME = 'play.kestrova.com';

let w;
before(async () => {
  w = await steeredWindow([GAME]);
});
beforeEach(() => w.home());
after(() => w?.dispose());

// The game page opens one more address with window.open, the way the bridge's own cases go: once that one is
// open, the program has handled every call the test made before it.
const opened = (expected) => w.opened(expected, () => w.mark((address) => `void window.open(${JSON.stringify(address)})`));

async function stillOnTheGame() {
  const still = await w.remote.run(GAME, 'location.href');
  assert.equal(still.data.instance, w.game.data.instance, 'the game page stays');
  const windows = (await w.s.sb.clients()).filter((c) => c.pid === w.app.pid && c.mapped);
  assert.equal(windows.length, 1, 'no other window appeared');
}

test('window.open of a payment page and of an outside page returns the placeholder and opens the browser', async () => {
  for (const address of ['https://checkout.stripe.com/c/pay/cs_1#fid', 'https://outside.example/w?a=1&b=2']) {
    const { data } = await w.remote.run(GAME, `(() => {
      const w = window.open(${JSON.stringify(address)});
      return JSON.stringify({ keys: Object.keys(w).sort(), closed: w.closed, focus: w.focus(), close: w.close() });
    })()`);
    assert.deepEqual(JSON.parse(data.result), { keys: ['close', 'closed', 'focus'], closed: false });
  }
  await opened(['https://checkout.stripe.com/c/pay/cs_1#fid', 'https://outside.example/w?a=1&b=2']);
  await stillOnTheGame();
});

test('window.open that the bridge passes on opens no window and returns null', async () => {
  const { data } = await w.remote.run(GAME, `String(window.open('https://${GAME}/other', 'game-window'))`);
  assert.equal(data.result, 'null');
  await opened([]);
  await stillOnTheGame();
});

test('a diverted link click runs no page listener below the document and opens the browser once', async () => {
  await w.remote.run(GAME, `(() => {
    window.hits = [];
    document.body.insertAdjacentHTML('beforeend', '<a id="out" href="https://outside.example/link?x=1"' +
      ' style="position:fixed;left:0;top:0;width:400px;height:200px;display:block"><span>outside</span></a>');
    document.getElementById('out').addEventListener('click', () => hits.push('link'));
    document.body.addEventListener('click', () => hits.push('body'), true);
    document.addEventListener('click', () => hits.push('document'), true);
  })()`);
  await w.s.sb.click(100, 50, { window: w.id });
  await opened(['https://outside.example/link?x=1']);
  const { data } = await w.remote.run(GAME, 'JSON.stringify(hits)');
  assert.deepEqual(JSON.parse(data.result), ['document'], 'only a capturing listener on the document itself runs');
  await stillOnTheGame();
});
