// The player's session: its end (signals), a second copy, and a way back from an outside page leave the game
// working and its data whole.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { setTimeout as pause } from 'node:timers/promises';
import { html, waitFor } from './harness/index.mjs';
import { fresh, listeningGame, saves, session } from './game.mjs';

test('SIGTERM, SIGINT and SIGHUP close the window: exit 0, the game\'s storage intact', async () => {
  const s = await session({ game: (res) => html(res, listeningGame()) });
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
  // Read when asked: a document restored from the back-forward cache runs no script again.
  const returned = () => sessionStorage.getItem('left') === '1';
  const report = (data) => navigator.sendBeacon('/__report', JSON.stringify({ page: 'game', instance, returned: returned(), ...data }));
  const handler = window.__FW_IPC__.callback((message) => {
    report({ delivered: message.payload });
    if (!returned()) {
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
    // The same document came back from the back-forward cache, with its listener.
    assert.equal(back.data.shown, 'from the back-forward cache');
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
    const s = await session({ sessionBus: bus, windowManager: true, game: (res) => html(res, listeningGame()) });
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
      if (bus) {
        // A later start brings the minimized window back.
        await s.sb.minimize(id);
        await s.sb.waitForWmState(id, ['_NET_WM_STATE_HIDDEN']);
        assert.deepEqual(await (await s.start()).waitForExit(30_000), { code: 0, signal: null });
        // Shown, and with the keyboard: the player can go on at once.
        await waitFor(
          async () =>
            !(await s.sb.wmState(id)).includes('_NET_WM_STATE_HIDDEN') &&
            (await s.sb.property('root', '_NET_ACTIVE_WINDOW'))?.value[0] === id,
          { message: 'the window shown and focused' },
        );
      }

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
