// The network comes and goes while the game runs: a top-level load that waits 10 s shows the offline notice
// with Retry, and the notice brings the game back by itself when connectivity returns.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { html, waitFor } from './harness/index.mjs';
import { GAME_COLOUR, NOTICE_COLOUR, RETRY_COLOUR, fresh, same, session, waitForScreen, watchScreen } from './game.mjs';

// The test's own network namespace (own-network.sh): its loopback is the whole network. A default route over
// it makes GIO's network monitor see a network, as a machine's does; taking the loopback down drops the
// route with it, and the route comes back with the network, as a DHCP lease brings it.
const ip = (...args) => execFileSync('ip', args);
const connect = () => {
  ip('link', 'set', 'lo', 'up');
  ip('route', 'replace', 'default', 'dev', 'lo');
};
const disconnect = () => ip('link', 'set', 'lo', 'down');

// The game polls its server every second and reports each answer; the whole page is a link to the next
// level. Each document keeps a value in its storage and reports what it found there on load.
const POLLING_GAME = `<!DOCTYPE html><title>Game</title>
<style>html, body { margin: 0; height: 100%; background: #2a9d8f; } a { position: fixed; inset: 0; }</style>
<a href="/level/2"></a>
<script>
  const report = (data) => navigator.sendBeacon('/__report', JSON.stringify({ page: 'game', path: location.pathname, ...data }));
  addEventListener('load', () => {
    const found = localStorage.getItem('kestrova-e2e');
    localStorage.setItem('kestrova-e2e', 'kept since ' + (found ? found.slice(11) : location.pathname));
    report({ event: 'load', found });
  });
  let n = 0;
  (async function poll() {
    const i = ++n;
    try { await (await fetch('/poll?' + i)).text(); report({ polled: i }); } catch (e) { report({ pollFailed: i }); }
    setTimeout(poll, 1000);
  })();
</script>`;

const routes = (slow = () => false) => (res, req) => {
  if (req.url.startsWith('/poll')) return html(res, 'ok');
  if (slow(req.url)) return setTimeout(() => html(res, POLLING_GAME), 6_000);
  html(res, POLLING_GAME);
};
const loaded = (path) => (r) => r.data.event === 'load' && r.data.path === path;
const showsNotice = (p) => same(p.at(20, 20), NOTICE_COLOUR) && p.find(RETRY_COLOUR);

test('the network gone for 60 s while the game polls and the player clicks: the notice within 15 s, the game back by itself within 10 s of the return, its storage kept', async (t) => {
  connect();
  const s = await session({ game: routes() });
  try {
    const { app, id } = await s.startWindow();
    await s.net.waitForReport(loaded('/'), 30_000);
    await s.net.waitForReport((r) => r.data.polled >= 2, 10_000);

    disconnect();
    const dropped = Date.now();
    await s.sb.click(640, 400, { window: id });
    const notice = await waitForScreen(s.sb, id, showsNotice, { what: 'the offline notice', timeoutMs: 15_000 });
    t.diagnostic(`the notice seen ${Date.now() - dropped} ms after the drop and the click`);
    assert.ok(same(notice.at(1260, 780), NOTICE_COLOUR), 'the notice fills the window');

    // The outage is the scenario: the network stays away for a minute, with the notice on screen meanwhile.
    await watchScreen(s.sb, id, (p) => assert.ok(showsNotice(p), 'the notice stays while the network is away'),
      dropped + 60_000, { intervalMs: 2_000 });
    const back = fresh(s.net.reports, loaded('/level/2'));
    connect();
    const returned = Date.now();
    const { data } = await s.net.waitForReport(back, 10_000);
    t.diagnostic(`the clicked level came back ${Date.now() - returned} ms after the network`);
    assert.equal(data.found, 'kept since /', 'the storage of the game before the outage');
    await waitForScreen(s.sb, id, (p) => same(p.at(640, 400), GAME_COLOUR), { what: 'the game', timeoutMs: 5_000 });
    await s.net.waitForReport(fresh(s.net.reports, (r) => r.data.path === '/level/2' && r.data.polled), 10_000);
    assert.equal(app.running, true);
  } finally {
    await s.dispose();
    connect();
  }
});

test('a level that answers after 6 s shows without a notice, and the network staying up retries nothing', async () => {
  connect();
  const s = await session({ game: routes((url) => url === '/level/2') });
  try {
    const { id } = await s.startWindow();
    await s.net.waitForReport(loaded('/'), 30_000);
    const clicked = Date.now();
    const arrived = s.net.waitForReport(loaded('/level/2'), 20_000);
    await s.sb.click(640, 400, { window: id });
    // Until the level has loaded, and 11 s past the click: never the notice.
    await watchScreen(s.sb, id, (p) => assert.equal(p.find(NOTICE_COLOUR), null, 'no offline notice'), clicked + 11_000);
    await arrived;
    const requests = s.net.requests.filter((r) => r.path === '/level/2');
    assert.equal(requests.length, 1, 'the level was asked for once');
  } finally {
    await s.dispose();
  }
});

test('a game that stays on screen across a 30 s outage polls again at once when the network returns', async (t) => {
  connect();
  const s = await session({ game: routes() });
  try {
    await s.startWindow();
    await s.net.waitForReport(loaded('/'), 30_000);
    await s.net.waitForReport((r) => r.data.polled >= 2, 10_000);
    disconnect();
    const dropped = Date.now();
    // The outage is the scenario. A poll in flight on a connection that the outage left dead would wait for
    // TCP's retransmission, some 20 s past the return after 30 s away.
    await waitFor(() => Date.now() - dropped >= 30_000, { timeoutMs: 31_000, intervalMs: 1_000 });
    const answered = fresh(s.net.reports, (r) => r.data.path === '/' && r.data.polled);
    connect();
    const returned = Date.now();
    await s.net.waitForReport(answered, 5_000);
    t.diagnostic(`the game polled again ${Date.now() - returned} ms after the network`);
    assert.equal(s.net.reports.filter(loaded('/')).length, 1, 'the same document, never reloaded');
  } finally {
    await s.dispose();
  }
});
