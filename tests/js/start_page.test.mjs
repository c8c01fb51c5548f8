// The start page as the build produced it, in headless Chromium with a routed game address.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { launch, servePage } from './chromium.mjs';

const PAGE = process.env.KESTROVA_START_PAGE;
const GAME_URL = 'https://play.kestrova.com/';
const NOTICE =
  '<div style="display:flex;flex-direction:column;align-items:center;justify-content:center;height:100vh;' +
  'font-family:sans-serif;background:#1a1a2e;color:#eee;"><h1>No Internet Connection</h1>' +
  '<p>Kestrova requires an internet connection to play.</p><button style="padding:12px 24px;font-size:16px;' +
  'cursor:pointer;border:none;border-radius:4px;background:#4a90d9;color:#fff;" onclick="location.reload()">' +
  'Retry</button></div>';

let browser;
let site;
before(async () => {
  assert.ok(PAGE, 'KESTROVA_START_PAGE names the built start page');
  browser = await launch();
  site = await servePage(PAGE);
});
after(async () => {
  await browser?.close();
  await site?.close();
});

// A context whose game address either answers with a small page or never answers.
async function open({ gameAnswers, javaScriptEnabled = true }) {
  const context = await browser.newContext({ javaScriptEnabled });
  await context.addInitScript(site.observer);
  const page = await context.newPage();
  const gameRequests = [];
  await page.route(GAME_URL, (route) => {
    gameRequests.push(route);
    if (gameAnswers)
      route.fulfill({ contentType: 'text/html', body: '<title>Game</title><main id="game">tiles</main>' });
  });
  site.reports.length = 0;
  return { context, page, gameRequests };
}

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

async function until(condition, what, timeoutMs = 5000) {
  for (const deadline = Date.now() + timeoutMs; Date.now() < deadline; await sleep(25)) {
    const value = condition();
    if (value) return value;
  }
  assert.fail(`timed out waiting for ${what}`);
}

test('moves on to the game at once and never shows the notice once the game answers', async () => {
  const { context, page, gameRequests } = await open({ gameAnswers: true });
  // Page time runs on the test's clock: past the 10 s of the time-out without waiting for them.
  await page.clock.install();
  await page.goto(site.origin + '/', { waitUntil: 'commit' });
  await page.waitForURL(GAME_URL);
  await page.clock.runFor(11_000);
  assert.equal(gameRequests.length, 1);
  assert.equal(page.url(), GAME_URL);
  assert.equal(await page.locator('#game').textContent(), 'tiles');
  assert.equal(await page.locator('h1').count(), 0);
  await context.close();
});

test('shows exactly the offline notice at 10 s while the game does not answer, and Retry starts over', async () => {
  const { context, page, gameRequests } = await open({ gameAnswers: false });
  await page.goto(site.origin + '/', { waitUntil: 'commit' });
  await until(() => gameRequests.length === 1, 'the navigation to the game');

  // Page time: the timer is armed when the script runs, so the notice cannot come before 10 000 ms.
  const notice = await until(() => site.reports.find((r) => r.body === NOTICE), 'the offline notice', 13_000);
  assert.ok(notice.t >= 10_000, `notice at ${notice.t} ms`);
  const before = site.reports.filter((r) => r.t < 10_000);
  assert.ok(before.length > 0 && before.at(-1).t > 9_000, 'the page was observed just before 10 s');
  assert.ok(before.every((r) => r.body.startsWith('\n<script>')), 'the page unchanged before 10 s');
  assert.equal(notice.title, 'Kestrova');
  assert.equal(notice.href, site.origin + '/', 'the start page stays while the game is pending');

  // Retry's inline click handler reloads the start page, which starts a new navigation to the game.
  site.click('button');
  await until(() => gameRequests.length === 2, 'a new navigation to the game after Retry');
  const reloaded = site.reports.length;
  const fresh = await until(() => site.reports.slice(reloaded).find((r) => r.body.startsWith('\n<script>')), 'the notice to go');
  assert.equal(fresh.href, site.origin + '/', 'Retry reloads the start page, not the game');
  await until(() => site.reports.slice(reloaded).find((r) => r.body === NOTICE && r.t >= 10_000), 'a new time-out', 13_000);
  await context.close();
});

test('loaded after a failed load, shows the notice at once; Retry goes back to the start page', async () => {
  // The program loads "?offline" in place of a failed load: no navigation to the game, the plain address.
  const { context, page, gameRequests } = await open({ gameAnswers: true });
  await page.goto(site.origin + '/?offline', { waitUntil: 'commit' });
  const notice = await until(() => site.reports.find((r) => r.body === NOTICE), 'the offline notice');
  assert.ok(notice.t < 1_000, `notice at ${notice.t} ms`);
  assert.equal(notice.href, site.origin + '/', 'the address is the plain start page');
  assert.equal(notice.title, 'Kestrova');
  assert.ok(site.reports.every((r) => r.body === NOTICE), 'nothing but the notice was shown');
  assert.equal(gameRequests.length, 0);

  site.click('button');
  await page.waitForURL(GAME_URL);
  assert.equal(gameRequests.length, 1);
  await context.close();
});

test('loaded with an address kept in the fragment, Retry loads that address; no other kind of address is taken', async () => {
  const LEVEL = 'https://play.kestrova.com/level/2?seat=3#board';
  const cases = [
    { kept: encodeURIComponent(LEVEL), goes: LEVEL },
    // Anything but an http or https address leaves Retry to the start page, which moves on to the game.
    { kept: encodeURIComponent('javascript:document.title="taken"'), goes: GAME_URL },
    { kept: encodeURIComponent('app://localhost/elsewhere'), goes: GAME_URL },
    { kept: 'not%20an%20address', goes: GAME_URL },
    { kept: '%E0%A4%A', goes: GAME_URL },
  ];
  for (const { kept, goes } of cases) {
    const { context, page } = await open({ gameAnswers: true });
    const levels = [];
    await page.route(/level\/2/, (route) => {
      levels.push(route.request().url());
      route.fulfill({ contentType: 'text/html', body: '<title>Level</title>' });
    });
    await page.goto(site.origin + '/?offline#' + kept, { waitUntil: 'commit' });
    const notice = await until(() => site.reports.find((r) => r.body === NOTICE), `the offline notice (${kept})`);
    assert.equal(notice.href, site.origin + '/', 'the address is the plain start page');
    site.click('button');
    await page.waitForURL(goes);
    assert.notEqual(await page.title(), 'taken', kept);
    assert.deepEqual(levels, goes === LEVEL ? [LEVEL.replace('#board', '')] : [], kept);
    await context.close();
  }
});

test('another query or a fragment is the plain start page, which moves on to the game', async () => {
  for (const path of ['/?offline=1', '/?other', '/#offline']) {
    const { context, page, gameRequests } = await open({ gameAnswers: true });
    await page.goto(site.origin + path, { waitUntil: 'commit' });
    await page.waitForURL(GAME_URL);
    assert.equal(gameRequests.length, 1, path);
    await context.close();
  }
});

test('goes straight to the game when scripts do not run', async () => {
  const { context, page, gameRequests } = await open({ gameAnswers: true, javaScriptEnabled: false });
  await page.goto(site.origin + '/', { waitUntil: 'commit' });
  await page.waitForURL(GAME_URL);
  assert.equal(gameRequests.length, 1);
  await context.close();
});

test('has the declared structure: no language, title, script first, refresh fallback second', async () => {
  const { context, page } = await open({ gameAnswers: false });
  await page.goto('about:blank');
  const html = await (await fetch(site.origin + '/')).text();
  const shape = await page.evaluate((text) => {
    const doc = new DOMParser().parseFromString(text, 'text/html');
    return {
      lang: doc.documentElement.hasAttribute('lang'),
      charset: doc.querySelector('meta[charset]')?.getAttribute('charset'),
      title: doc.title,
      doctype: doc.doctype?.name,
      children: [...doc.body.children].map((e) => e.tagName),
      // DOMParser does not run scripts, so the no-script block is parsed as markup.
      refresh: doc.querySelector('noscript > meta[http-equiv="refresh"]')?.getAttribute('content'),
    };
  }, html);
  assert.deepEqual(shape, {
    lang: false,
    charset: 'utf-8',
    title: 'Kestrova',
    doctype: 'html',
    children: ['SCRIPT', 'NOSCRIPT'],
    refresh: `0;url=${GAME_URL}`,
  });
  await context.close();
});
