// A routed web for the page bridge: fake sites served from tables, every action request recorded and
// answered with 204 (which leaves the document in place, as the program's navigation guard does), and an
// in-page log of every navigation a document starts, taken from the Navigation API's navigate event, which
// fires synchronously when a link is followed or the location is set.
import assert from 'node:assert/strict';

export const GAME_ORIGIN = 'https://play.kestrova.com';
export const ACTION_PATH = '/__kestrova_action__/open_external';
export const actionUrl = (address) => `${GAME_ORIGIN}${ACTION_PATH}?url=${encodeURIComponent(address)}`;

// Must run before the bridge so that it also sees navigations the bridge starts. It also carries a helper
// that describes what window.open returned, for a structural comparison in Node.
function observer() {
  window.__navigations = [];
  navigation.addEventListener('navigate', (event) => window.__navigations.push(event.destination.url));
  window.__describeWindow = (value) => {
    if (value === null || typeof value !== 'object') return { value: value === null ? null : typeof value };
    return {
      members: Object.getOwnPropertyNames(value).sort(),
      plain: Object.getPrototypeOf(value) === Object.prototype,
      closed: value.closed,
      focus: typeof value.focus === 'function' ? value.focus() : 'not a function',
      close: typeof value.close === 'function' ? value.close() : 'not a function',
      closedAfterClose: value.closed,
    };
  };
}

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

export async function until(condition, what, timeoutMs = 5000) {
  for (const deadline = Date.now() + timeoutMs; Date.now() < deadline; await sleep(20)) {
    if (condition()) return;
  }
  assert.fail(`timed out waiting for ${what}`);
}

// The frame a request belongs to; null for the first request of a window that does not exist yet.
function frameOf(request) {
  try {
    return request.frame();
  } catch {
    return null;
  }
}

// One browser context with the bridge and, before it, the given init scripts (functions or sources).
// pages maps full URLs to HTML; any other request is recorded in `others` with its frame and answered with 204.
export async function openSite(browser, { pages, before = [], bridge = true, observe = true }) {
  const context = await browser.newContext();
  const actions = [];
  const others = [];
  await context.route('**/*', async (route) => {
    const request = route.request();
    const url = new URL(request.url());
    if (url.origin === GAME_ORIGIN && url.pathname === ACTION_PATH) {
      await route.fulfill({ status: 204 });
      actions.push({ url: request.url(), frame: frameOf(request) });
    } else if (Object.hasOwn(pages, request.url())) {
      await route.fulfill({ contentType: 'text/html; charset=utf-8', body: pages[request.url()] });
    } else {
      await route.fulfill({ status: 204 });
      others.push({ url: request.url(), frame: frameOf(request) });
    }
  });
  if (observe) await context.addInitScript(observer);
  for (const script of before) await context.addInitScript(script);
  if (bridge) {
    assert.ok(process.env.KESTROVA_BRIDGE_SCRIPT, 'KESTROVA_BRIDGE_SCRIPT names the built bridge script');
    await context.addInitScript({ path: process.env.KESTROVA_BRIDGE_SCRIPT });
  }
  const page = await context.newPage();

  // Marks the document of a page's frame, so that a later check can tell it was never replaced.
  const marks = new Map();
  async function mark(frame) {
    marks.set(frame, await frame.evaluate(() => [(window.__marker = Math.random()), location.href]));
  }
  async function visit(url) {
    await page.goto(url);
    await mark(page.mainFrame());
  }

  // Runs one action in a page or frame; returns its value and the navigations it started.
  async function act(target, action, argument) {
    await target.evaluate(() => (window.__navigations.length = 0));
    const value = await target.evaluate(action, argument);
    const navigations = await target.evaluate(() => window.__navigations.splice(0));
    return { value, navigations };
  }

  // Waits for the next action request not yet checked, checks it came from `frame` and that its document is still the
  // one that was visited, at the address it had.
  let checked = 0;
  async function expectAction(address, frame = page.mainFrame()) {
    await until(() => actions.length > checked, `the action request for ${address}`);
    const request = actions[checked++];
    assert.equal(request.url, actionUrl(address));
    assert.equal(request.frame, frame, 'the action navigates the frame whose document asked for it');
    assert.deepEqual(await frame.evaluate(() => [window.__marker, location.href]), marks.get(frame),
      'the document that asked stays in place');
  }

  return { context, page, actions, others, mark, visit, act, expectAction };
}
