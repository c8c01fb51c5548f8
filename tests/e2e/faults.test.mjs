// The player is never stranded: a crashed or hung game, a second copy, the session's end, each leaves a way
// back to the game with nothing lost.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import { setTimeout as pause } from 'node:timers/promises';
import { html, waitFor } from './harness/index.mjs';
import { NOTICE_COLOUR, RETRY_COLOUR, fresh, same, session, waitForScreen } from './game.mjs';

// The game registers a listener at each load and sends itself an event, which the listener reports: a
// document whose registrations work. `hang` then keeps its web process busy for good; `ballast` makes its web
// process the program's largest.
const gamePage = ({ hang = false, ballast = false } = {}) => `<!DOCTYPE html><title>Game</title>
<style>html, body { margin: 0; height: 100%; background: #2a9d8f; }</style>
<script>
  const instance = Math.random().toString(36).slice(2);
  const report = (data) => navigator.sendBeacon('/__report', JSON.stringify({ page: 'game', instance, ...data }));
  ${ballast ? 'window.ballast = new Uint8Array(128 << 20).fill(1);' : ''}
  addEventListener('load', async () => {
    localStorage.setItem('kestrova-e2e-' + instance, '1');
    const handler = window.__FW_IPC__.callback((message) => report({ delivered: message.payload }));
    await window.__FW_IPC__.invoke('event:listen', { event: 'ping', handler });
    await window.__FW_IPC__.invoke('event:emit', { event: 'ping', payload: instance });
    report({ saved: Object.keys(localStorage).filter((k) => k.startsWith('kestrova-e2e-')).sort() });
    ${hang ? 'setTimeout(() => { for (;;) {} }, 50);' : ''}
  });
</script>`;

// A document of the game that received its own event through the framework.
const working = (r) => r.data.page === 'game' && r.data.delivered === r.data.instance;
const saves = (r) => r.data.page === 'game' && Array.isArray(r.data.saved);

// The program's web processes: its descendants named by WebKit (the sandbox puts bwrap between them).
function webProcesses(root) {
  const parents = new Map();
  const names = new Map();
  for (const entry of fs.readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const stat = fs.readFileSync(`/proc/${entry}/stat`, 'utf8');
      const close = stat.lastIndexOf(')');
      names.set(Number(entry), stat.slice(stat.indexOf('(') + 1, close));
      parents.set(Number(entry), Number(stat.slice(close + 2).split(' ')[1]));
    } catch {}
  }
  const below = (pid) => {
    for (let p = parents.get(pid); p; p = parents.get(p)) if (p === root) return true;
    return false;
  };
  return [...names].filter(([pid, name]) => name.startsWith('WebKitWebProces') && below(pid)).map(([pid]) => pid);
}
const alive = (pid) => {
  try {
    return fs.readFileSync(`/proc/${pid}/stat`, 'utf8').includes('(WebKitWebProces');
  } catch {
    return false;
  }
};

// Kills the game's web process, the largest (the game holds its ballast), as an out-of-memory killer would.
// Only that one: WebKitGTK 2.50 ends the whole program when a web process that it is still starting (the
// spare it starts after a load) dies before it has reported its pid.
function killGameProcess(app) {
  const rss = (pid) => Number(fs.readFileSync(`/proc/${pid}/status`, 'utf8').match(/^VmRSS:\s+(\d+)/m)?.[1] ?? 0);
  const [largest] = webProcesses(app.pid).map((pid) => [pid, rss(pid)]).sort((a, b) => b[1] - a[1]);
  assert.ok(largest && largest[1] > 128 << 10, `the game's web process holds its ballast: ${largest}`);
  process.kill(largest[0], 'SIGKILL');
}

test('a killed game comes back with no click, its listeners registered again; three kills in a minute show the notice, and Retry brings the game', async (t) => {
  const s = await session({ game: (res) => html(res, gamePage({ ballast: true })) });
  try {
    const { app, id } = await s.startWindow();
    await s.net.waitForReport(working, 30_000);
    for (const kill of [1, 2]) {
      const back = fresh(s.net.reports, working);
      const killed = Date.now();
      killGameProcess(app);
      await s.net.waitForReport(back, 30_000);
      t.diagnostic(`kill ${kill}: the game worked again ${Date.now() - killed} ms later`);
    }
    const noticeAfter = fresh(s.net.reports, working);
    killGameProcess(app);
    const notice = await waitForScreen(s.sb, id, (p) => same(p.at(20, 20), NOTICE_COLOUR) && p.find(RETRY_COLOUR),
      { what: 'the offline notice after the third kill', timeoutMs: 30_000 });
    assert.equal(s.net.reports.some(noticeAfter), false, 'the notice, not the game, after the third kill');
    const retry = notice.find(RETRY_COLOUR);
    await s.sb.click(retry.x + retry.width / 2, retry.y + retry.height / 2, { window: id });
    await s.net.waitForReport(noticeAfter, 30_000);
    assert.equal(app.running, true);
  } finally {
    await s.dispose();
  }
});

test('a game that hangs is ended once it has not answered for 15 s, and the game comes back', async (t) => {
  let loads = 0;
  const s = await session({ game: (res) => html(res, gamePage({ hang: ++loads === 1 })) });
  try {
    const { id } = await s.startWindow();
    const hung = await s.net.waitForReport(working, 30_000);
    const back = fresh(s.net.reports, working);
    // The engine finds the process unresponsive once a key goes unanswered (a click alone does not count).
    const clicked = Date.now();
    await s.sb.click(640, 400, { window: id });
    await s.sb.key('x');
    const { data } = await s.net.waitForReport(back, 60_000);
    assert.notEqual(data.instance, hung.data.instance);
    t.diagnostic(`the game worked again ${Date.now() - clicked} ms after the click`);
  } finally {
    await s.dispose();
  }
});

test('closing a window whose game hangs leaves no web process 1 s after the exit', async () => {
  const s = await session({ game: (res) => html(res, gamePage({ hang: true })) });
  try {
    const { app, id } = await s.startWindow();
    await s.net.waitForReport(working, 30_000);
    const pids = webProcesses(app.pid);
    await s.sb.close(id);
    assert.deepEqual(await app.waitForExit(15_000), { code: 0, signal: null });
    await waitFor(() => !pids.some(alive), {
      timeoutMs: 1_000, message: () => `web processes left: ${pids.filter(alive)}`,
    });
  } finally {
    await s.dispose();
  }
});

test('SIGTERM, SIGINT and SIGHUP close the window: exit 0, the game\'s storage intact', async () => {
  const s = await session({ game: (res) => html(res, gamePage()) });
  try {
    let kept = [];
    for (const signal of ['SIGTERM', 'SIGINT', 'SIGHUP']) {
      const loaded = fresh(s.net.reports, saves);
      const { app } = await s.startWindow();
      const { data } = await s.net.waitForReport(loaded, 30_000);
      assert.deepEqual(data.saved.filter((k) => kept.includes(k)), kept, `what the runs before ${signal} saved`);
      kept = data.saved;
      app.kill(signal);
      assert.deepEqual(await app.waitForExit(15_000), { code: 0, signal: null }, signal);
    }
    const loaded = fresh(s.net.reports, saves);
    await s.startWindow();
    const { data } = await s.net.waitForReport(loaded, 30_000);
    assert.equal(data.saved.length, 4);
    assert.ok(kept.every((k) => data.saved.includes(k)));
  } finally {
    await s.dispose();
  }
});

// The game listens from its first script on and sends itself an event whenever it is shown; the first time
// it leaves for a page of its other domain, which goes back at once.
const LEAVING_GAME = `<!DOCTYPE html><script>
  const instance = Math.random().toString(36).slice(2);
  const returned = sessionStorage.getItem('left') === '1';
  const report = (data) => navigator.sendBeacon('/__report', JSON.stringify({ page: 'game', instance, returned, ...data }));
  const handler = window.__FW_IPC__.callback((message) => {
    report({ delivered: message.payload });
    if (!returned) {
      sessionStorage.setItem('left', '1');
      location.href = 'https://play.kestrova.games/away';
    }
  });
  const listening = window.__FW_IPC__.invoke('event:listen', { event: 'ping', handler });
  addEventListener('pageshow', async (event) => {
    await listening;
    report({ shown: event.persisted ? 'from the back-forward cache' : 'loaded' });
    window.__FW_IPC__.invoke('event:emit', { event: 'ping', payload: instance });
  });
</script>`;

test('back to the game from a kept outside page: its listener receives the next event', async () => {
  // Without the harness's no-store, which keeps a page out of the engine's back-forward cache.
  const s = await session({ game: (res) => html(res, LEAVING_GAME, { headers: { 'Cache-Control': 'max-age=0' } }) });
  s.net.route('play.kestrova.games', (req, res) => html(res, '<script>history.back()</script>'));
  try {
    await s.startWindow();
    const back = await s.net.waitForReport((r) => r.data.returned && r.data.shown, 30_000);
    await s.net.waitForReport((r) => r.data.returned && r.data.delivered === r.data.instance);
    // The document came again (no back-forward cache), and registered again.
    assert.equal(back.data.shown, 'loaded');
    assert.equal(s.net.requests.filter((r) => r.host === 'play.kestrova.games').length, 1);
  } finally {
    await s.dispose();
  }
});

// Two starts 0.2 s apart, as a double click twice: one window; the second copy hands over and exits 0; what
// the game saved before and after it is there on the next start.
for (const { bus, says } of [
  { bus: true, says: null }, // the running copy takes the start over the session bus
  { bus: false, says: /^Kestrova is already running on the data folder .*com\.kestrova\.kestrova; this copy ends\.$/m },
]) {
  test(`a second copy ${bus ? 'with' : 'without'} a session bus hands over: one window, exit 0, nothing lost`, async () => {
    const s = await session({ sessionBus: bus, game: (res) => html(res, gamePage()) });
    try {
      const copies = [await s.start()];
      await pause(200);
      copies.push(await s.start());
      // Whichever registered first runs; the other hands over (the later one, unless the first was slow).
      const ended = await Promise.race(copies.map((copy) => copy.exited.then(() => copy)));
      const first = copies.find((copy) => copy !== ended);
      assert.deepEqual(await ended.waitForExit(), { code: 0, signal: null });
      if (says) assert.match(ended.stderr, says);
      else assert.doesNotMatch(ended.stderr, /already running/);
      const id = await s.sb.waitForWindow({ name: 'Kestrova', pid: first.pid, timeoutMs: 30_000 });
      const before = await s.net.waitForReport(saves, 30_000);
      assert.deepEqual(await s.sb.windows('Kestrova'), [id]);

      // The player goes on in the one window: a reload saves again.
      const after = fresh(s.net.reports, saves);
      await s.sb.click(640, 400, { window: id });
      await s.sb.key('F5');
      const again = await s.net.waitForReport(after, 30_000);
      await s.sb.close(id);
      assert.deepEqual(await first.waitForExit(15_000), { code: 0, signal: null });

      const next = fresh(s.net.reports, saves);
      await s.startWindow();
      const { data } = await s.net.waitForReport(next, 30_000);
      for (const key of [...before.data.saved, ...again.data.saved]) assert.ok(data.saved.includes(key), key);
      assert.equal(data.saved.length, 3);
    } finally {
      await s.dispose();
    }
  });
}
