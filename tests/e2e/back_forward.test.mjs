// Back and forward keep the game's document: a page restored from the engine's back-forward cache keeps what
// it registered with the framework, and a document loaded afresh gets nothing of the one before.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { html } from './harness/index.mjs';
import { session } from './game.mjs';

// The game listens once, at its first script, and sends itself an event whenever it is shown; each delivery
// is reported with a count of that document's deliveries. Its first showing goes on to a page of the game.
const GAME = `<!DOCTYPE html><title>Game</title><a id="next" href="/next">next</a><script>
  const instance = Math.random().toString(36).slice(2);
  let deliveries = 0;
  let showings = 0;
  const report = (data) => navigator.sendBeacon('/__report', JSON.stringify({ page: 'game', instance, ...data }));
  const handler = window.__FW_IPC__.callback((message) => report({ delivered: message.payload, deliveries: ++deliveries }));
  const listening = window.__FW_IPC__.invoke('event:listen', { event: 'ping', handler });
  addEventListener('pageshow', async (event) => {
    await listening;
    report({ shown: event.persisted ? 'cache' : 'loaded', showing: ++showings });
    await window.__FW_IPC__.invoke('event:emit', { event: 'ping', payload: instance + (event.persisted ? '-again' : '') });
  });
</script>`;
const NEXT = `<!DOCTYPE html><title>Next</title><script>
  navigator.sendBeacon('/__report', JSON.stringify({ page: 'next' }));
</script>`;

for (const { cached, headers } of [
  // A page the engine may keep: back brings the same document, with its listener.
  { cached: true, headers: { 'Cache-Control': 'max-age=0' } },
  // The harness's no-store keeps a page out of the cache: back loads it afresh, and the old document's
  // listener is gone with it (else the new document would get each event twice).
  { cached: false, headers: {} },
]) {
  test(`Alt+Left back to the game ${cached ? 'restores its document and its listener' : 'that cannot be kept loads it afresh, holding nothing of the old one'}`, async () => {
    const s = await session({ windowManager: true, game: (res, req) => html(res, req.url === '/next' ? NEXT : GAME, { headers }) });
    try {
      const { app, id } = await s.startWindow();
      const first = await s.net.waitForReport((r) => r.data.page === 'game' && r.data.delivered, 30_000);
      const instance = first.data.instance;
      await s.sb.click(10, 10, { window: id });
      await s.net.waitForReport((r) => r.data.page === 'next', 15_000);
      await s.sb.key('alt+Left');
      // Beacons may arrive out of order: the showing after back is told by its document and count, not by
      // when its report came.
      const shown = await s.net.waitForReport(
        (r) => r.data.page === 'game' && r.data.shown && (r.data.instance !== instance || r.data.showing > 1),
        15_000,
      );
      if (cached) {
        assert.equal(shown.data.shown, 'cache');
        assert.equal(shown.data.instance, instance, 'the same document');
        const again = await s.net.waitForReport((r) => r.data.delivered === `${instance}-again`);
        assert.deepEqual([again.data.instance, again.data.deliveries], [instance, 2]);
      } else {
        assert.equal(shown.data.shown, 'loaded');
        assert.notEqual(shown.data.instance, instance);
        const again = await s.net.waitForReport((r) => r.data.delivered === shown.data.instance);
        assert.equal(again.data.deliveries, 1);
      }
      // Exactly one delivery per event in the document shown: nothing of an old registration reaches it.
      const late = s.net.reports.slice(s.net.reports.indexOf(shown)).filter((r) => r.data.delivered);
      assert.equal(late.length, 1, JSON.stringify(late.map((r) => r.data)));
      await s.sb.close(id);
      assert.deepEqual(await app.waitForExit(15_000), { code: 0, signal: null });
    } finally {
      await s.dispose();
    }
  });
}
