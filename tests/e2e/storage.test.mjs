// Cookies and local storage that the game sets survive a restart, in the identifier's folders.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { html } from './harness/index.mjs';
import { session } from './game.mjs';

const IDENTIFIER = 'com.kestrova.kestrova';

const PAGE = `<!DOCTYPE html><script>
  const first = localStorage.getItem('kestrova-e2e') === null;
  const seen = { cookie: document.cookie, stored: localStorage.getItem('kestrova-e2e') };
  localStorage.setItem('kestrova-e2e', 'kept');
  document.cookie = 'script=1; Max-Age=86400; Secure';
  navigator.sendBeacon('/__report', JSON.stringify({ page: 'storage', first, ...seen }));
</script>`;

test('cookies and local storage survive a restart', async () => {
  const s = await session({
    game: (res) => html(res, PAGE, { headers: { 'Set-Cookie': 'server=1; Max-Age=86400; Secure; HttpOnly' } }),
  });
  try {
    for (const run of [1, 2]) {
      const { app, id } = await s.startWindow();
      const report = await s.net.waitForReport((r) => r.data.page === 'storage' && r.data.first === (run === 1), 30_000);
      if (run === 2) {
        assert.equal(report.data.stored, 'kept');
        assert.equal(report.data.cookie, 'script=1');
        const request = s.net.requests.filter((r) => r.host === 'play.kestrova.com' && r.path === '/').at(-1);
        assert.match(request.headers.cookie ?? '', /server=1/);
        assert.match(request.headers.cookie ?? '', /script=1/);
      }
      await s.sb.close(id);
      assert.deepEqual(await app.waitForExit(15_000), { code: 0, signal: null });
    }
    const env = s.sb.environment();
    const data = path.join(env.XDG_DATA_HOME, IDENTIFIER);
    assert.ok(fs.existsSync(path.join(data, 'cookies.sqlite')), 'cookies under the data folder');
    assert.ok(fs.readdirSync(data).some((f) => /storage/i.test(f)), `local storage under the data folder: ${fs.readdirSync(data)}`);
    assert.ok(fs.existsSync(path.join(env.XDG_CACHE_HOME, IDENTIFIER)), 'cache under the cache folder');
  } finally {
    await s.dispose();
  }
});
