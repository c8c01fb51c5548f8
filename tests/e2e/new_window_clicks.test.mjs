// No click loses the game: a link the player asks to open in a new window (the middle button, Ctrl+click)
// goes where window.open of its address goes: an outside address to the browser, a game address nowhere, and
// the game stays in the window. A plain click still follows the link.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { html } from './harness/index.mjs';
import { session } from './game.mjs';

// Two links filling the top and bottom halves of the page: one of the game, one outside.
const GAME = `<!DOCTYPE html><title>Game</title>
<style>html, body { margin: 0; height: 100%; } a { display: block; height: 50%; }</style>
<a id="game" href="/other-page">game</a><a id="outside" href="https://outside.example/news">outside</a>
<script>
  const instance = Math.random().toString(36).slice(2);
  navigator.sendBeacon('/__report', JSON.stringify({ page: 'game', instance, path: location.pathname }));
</script>`;

const cases = [
  { what: 'a middle click on a game link: the game stays', link: 'game', click: { button: 2 }, stays: true, opened: [] },
  { what: 'Ctrl+click on a game link: the game stays', link: 'game', click: { holding: ['ctrl'] }, stays: true, opened: [] },
  { what: 'a middle click on an outside link: the browser, the game stays', link: 'outside', click: { button: 2 }, stays: true,
    opened: ['https://outside.example/news'] },
  { what: 'a plain click on a game link follows it', link: 'game', click: {}, stays: false, opened: [] },
];

for (const c of cases) {
  test(c.what, async () => {
    const s = await session({ windowManager: true, game: (res) => html(res, GAME) });
    s.net.route('outside.example', (req, res) => html(res, 'outside'));
    try {
      const { app, id } = await s.startWindow();
      const first = await s.net.waitForReport((r) => r.data.page === 'game', 30_000);
      const y = c.link === 'game' ? 200 : 600;
      await s.sb.click(640, y, { window: id, ...c.click });
      if (c.stays) {
        if (c.opened.length) assert.deepEqual((await s.sb.waitForOpened(1)).map((a) => a.at(-1)), c.opened);
        // A plain click after it follows the link: by then the gesture's navigation would have come.
        await s.sb.click(640, 200, { window: id });
        const next = await s.net.waitForReport((r) => r.data.path === '/other-page', 15_000);
        const between = s.net.reports.slice(s.net.reports.indexOf(first) + 1, s.net.reports.indexOf(next));
        assert.deepEqual(between.map((r) => r.data), [], 'nothing loaded in the window before the plain click');
        assert.equal(s.net.requests.filter((r) => r.host === 'outside.example').length, 0, 'the outside page never loaded here');
      } else {
        await s.net.waitForReport((r) => r.data.path === '/other-page', 15_000);
      }
      assert.deepEqual(s.sb.opened().map((a) => a.at(-1)), c.opened);
      await s.sb.close(id);
      assert.deepEqual(await app.waitForExit(15_000), { code: 0, signal: null });
    } finally {
      await s.dispose();
    }
  });
}
