// The start page in the real window: on to the game, the offline notice with Retry, any built-in path.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { html } from './harness/index.mjs';
import { GAME_COLOUR, GAME_PAGE, NOTICE_COLOUR, RETRY_COLOUR, gameRequests, same, session, waitForScreen, watchScreen } from './game.mjs';

test('moves on to the game at once, and no notice shows even after 10 s', async () => {
  const s = await session();
  try {
    const { id } = await s.startWindow();
    await s.net.waitForReport((r) => r.data.page === 'game', 30_000);
    await waitForScreen(s.sb, id, (p) => same(p.at(640, 400), GAME_COLOUR), { what: 'the game' });
    // The start page's 10 s began before it asked for the game: the game stays on screen, without a notice,
    // on every look until 11 s past that request.
    await watchScreen(s.sb, id, (pixels) => {
      assert.equal(pixels.find(NOTICE_COLOUR), null, 'no offline notice');
      assert.ok(same(pixels.at(640, 400), GAME_COLOUR));
    }, gameRequests(s.net)[0].time + 11_000);
    assert.equal(gameRequests(s.net).length, 1);
  } finally {
    await s.dispose();
  }
});

test('shows the offline notice at 10 s while the game never answers; Retry reloads the start page', async (t) => {
  // The connection is accepted and never answered. The notice keeps the body's default margin.
  const s = await session({ game: () => {} });
  try {
    const started = Date.now();
    const { id } = await s.startWindow();
    const first = await s.net.waitForRequest((r) => r.host === 'play.kestrova.com', 30_000);
    // The start page's 10 s began after the program's start and before its request for the game reached the
    // server, which on a busy machine may be seconds later: no notice on any look until 9.5 s past the start.
    // The notice then comes by 20 s past the request; on a busy machine its timer fires seconds late.
    await watchScreen(s.sb, id, (pixels) => assert.equal(pixels.find(NOTICE_COLOUR), null, 'no notice before 10 s'),
      started + 9_500);

    const notice = await waitForScreen(s.sb, id, (p) => same(p.at(20, 20), NOTICE_COLOUR) && same(p.at(1260, 780), NOTICE_COLOUR),
      { what: 'the offline notice', timeoutMs: Math.max(1_000, first.time + 20_000 - Date.now()) });
    t.diagnostic(`after the start: the game request at ${first.time - started} ms, the notice seen at ${Date.now() - started} ms`);
    assert.equal(await s.sb.title(id), 'Kestrova');
    const retry = notice.find(RETRY_COLOUR);
    assert.ok(retry, 'the Retry button shows');
    assert.ok(Math.abs(retry.x + retry.width / 2 - 640) <= 1, 'the button is centred');

    await s.sb.click(retry.x + retry.width / 2, retry.y + retry.height / 2, { window: id });
    await s.net.waitForRequest(() => gameRequests(s.net).length === 2, 10_000);
    const after = await waitForScreen(s.sb, id, (p) => p.find(NOTICE_COLOUR) === null, { what: 'the notice to go' });
    assert.equal(after.find(RETRY_COLOUR), null);
  } finally {
    await s.dispose();
  }
});

test('any other path on the built-in origin yields the start page, whose inline script runs', async () => {
  let visits = 0;
  const s = await session({
    game: (res) =>
      ++visits === 1
        ? html(res, `<script>location.href = 'app://localhost/some/deep/path.js?q=1#f'</script>`)
        : html(res, GAME_PAGE),
  });
  try {
    await s.startWindow();
    const report = await s.net.waitForReport((r) => r.data.page === 'game', 30_000);
    assert.equal(report.data.href, 'https://play.kestrova.com/');
    assert.equal(gameRequests(s.net).length, 2, 'the start page at the other path moved on to the game again');
  } finally {
    await s.dispose();
  }
});
