// Hostile page calls in the real window: bodies too deep or too large, from the game and from a sandboxed
// frame, and events that must reach only the document that listens.
import { test, before, beforeEach, after } from 'node:test';
import assert from 'node:assert/strict';
import { steeredWindow } from './remote.mjs';

const GAME = 'play.kestrova.com';
const FRAMES = 'deep.play.kestrova.com';
const OUTSIDE = 'outside.example';
const REFUSED = (name) => `Command ${name} not allowed by ACL`;
const TOO_DEEP = "a page call's body is nested deeper than 128 levels";
const TOO_LARGE = "a page call's body is larger than 1 MiB";

let w;
before(async () => {
  w = await steeredWindow([GAME, FRAMES, OUTSIDE]);
});
beforeEach(() => w.home());
after(() => w?.dispose());

// Page-side: the hostile bodies, sent past the entry point, and what came back. Runs as the source of a
// function in the game page and in a sandboxed frame.
function sendHostileBodies() {
  const send = (body) => fetch('ipc://localhost/app%3Aname', { method: 'POST', body })
    .then(async (r) => ({ status: r.status, body: await r.json() }), (error) => ({ failed: String(error) }));
  const deep = '{"args":' + '['.repeat(200_000) + ']'.repeat(200_000) + '}';
  const large = JSON.stringify({ args: { filler: 'x'.repeat(40 << 20) } });
  return Promise.all([send(deep), send(large)]).then(([deepAnswer, largeAnswer]) => ({ deepAnswer, largeAnswer }));
}

test('deep and huge bodies are refused, from the game and from a sandboxed frame, and the game answers at once', async () => {
  const fromGame = await w.remote.run(GAME, `(${sendHostileBodies})().then(JSON.stringify)`, 60_000);
  assert.deepEqual(JSON.parse(fromGame.data.result), {
    deepAnswer: { status: 400, body: TOO_DEEP },
    largeAnswer: { status: 413, body: TOO_LARGE },
  });

  // A sandboxed frame has an opaque origin, which no rule grants: it is refused before its body is read.
  const fromFrame = await w.remote.run(GAME, `new Promise((resolve) => {
    addEventListener('message', (event) => resolve(JSON.stringify(event.data)), { once: true });
    const frame = document.createElement('iframe');
    frame.sandbox = 'allow-scripts';
    frame.srcdoc = '<script>(' + ${JSON.stringify(String(sendHostileBodies))} + ')().then((r) => parent.postMessage(r, "*"))</' + 'script>';
    document.body.append(frame);
  })`, 60_000);
  assert.deepEqual(JSON.parse(fromFrame.data.result), {
    deepAnswer: { status: 400, body: REFUSED('app:name') },
    largeAnswer: { status: 400, body: REFUSED('app:name') },
  });

  const next = await w.remote.run(GAME, `(async () => {
    const started = performance.now();
    const name = await window.__FW_IPC__.invoke('app:name');
    return JSON.stringify({ name, ms: performance.now() - started });
  })()`);
  const { name, ms } = JSON.parse(next.data.result);
  assert.equal(name, 'Kestrova');
  console.log(`# the game's next call after the hostile bodies: ${ms.toFixed(1)} ms`);
  assert.equal(w.app.running, true);
});

test("a frame's listen is refused, and an outside top document never gets a game frame's events", async () => {
  // An outside page that names the game's domain stays in the window, and frames a game page.
  w.remote.send(GAME, `location.href = 'https://${OUTSIDE}/?ref=kestrova.com'`);
  await w.s.net.waitForReport((r) => r.host === OUTSIDE && r.data.event === 'load' && r.data.top);
  await w.remote.run(OUTSIDE, `new Promise((resolve) => {
    window.received = [];
    // The top document's first callback number, the same that the frame's own first one gets.
    window.first = window.__FW_IPC__.callback((message) => window.received.push(message));
    const frame = document.createElement('iframe');
    frame.src = 'https://${GAME}/framed';
    frame.onload = () => resolve(window.first);
    document.body.append(frame);
  })`);
  await w.s.net.waitForReport((r) => r.host === GAME && r.data.event === 'load' && !r.data.top);

  const framed = await w.remote.run(GAME, `(async () => {
    const call = (name, args) => window.__FW_IPC__.invoke(name, args).then((ok) => ({ ok }), (error) => ({ error: String(error) }));
    const handler = window.__FW_IPC__.callback(() => {});
    const listened = await call('event:listen', { event: 'tick', handler });
    const emitted = await call('event:emit', { event: 'tick', payload: { secret: 1 } });
    return JSON.stringify({ handler, listened, emitted });
  })()`);
  assert.deepEqual(JSON.parse(framed.data.result), {
    handler: 1,
    listened: { error: 'event:listen: only the top document of a web view can listen; frames get no events' },
    emitted: { ok: null },
  });
  // A script the program had sent to the top document would have run before this command, which comes later
  // over the page's own polling.
  const top = await w.remote.run(OUTSIDE, 'JSON.stringify(window.received)');
  assert.equal(top.data.result, '[]');
});

test('a call that names another type than plain text: the game is answered, a stranger refused by the rules', async () => {
  // Page-side: one call with a type that needs a preflight over HTTP, and one plain call, as the entry point
  // sends it. WebKit sends no preflight to the custom scheme (the stranger's typed call reaches the channel
  // and is refused by the rules, readably); where an engine does, the channel answers it (CHANNEL.md).
  const probe = `Promise.all(['application/json', 'text/plain'].map((type) =>
    fetch('ipc://localhost/app%3Aname', { method: 'POST', headers: { 'Content-Type': type }, body: '{"args":{}}' })
      .then(async (r) => ({ type, status: r.status, body: await r.json() }), (error) => ({ type, failed: error.name }))))
    .then(JSON.stringify)`;
  const fromGame = await w.remote.run(GAME, probe);
  assert.deepEqual(JSON.parse(fromGame.data.result), [
    { type: 'application/json', status: 200, body: 'Kestrova' },
    { type: 'text/plain', status: 200, body: 'Kestrova' },
  ]);
  // An outside page that names the game's domain stays in the window; the rules give its origin nothing.
  w.remote.send(GAME, `location.href = 'https://${OUTSIDE}/?ref=kestrova.com'`);
  await w.s.net.waitForReport((r) => r.host === OUTSIDE && r.data.event === 'load' && r.data.top);
  const fromStranger = await w.remote.run(OUTSIDE, probe);
  assert.deepEqual(JSON.parse(fromStranger.data.result), [
    { type: 'application/json', status: 400, body: REFUSED('app:name') },
    { type: 'text/plain', status: 400, body: REFUSED('app:name') },
  ]);
});
