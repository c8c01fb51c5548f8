// The page bridge script as the build produced it, injected into routed fake sites in headless Chromium.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { launch } from './chromium.mjs';
import { GAME_ORIGIN, ACTION_PATH, actionUrl, openSite, until } from './bridge_fixture.mjs';

const GAME_PAGE = `${GAME_ORIGIN}/game/`;
const BASED_PAGE = `${GAME_ORIGIN}/based/`;
const FRAMES_PAGE = `${GAME_ORIGIN}/framed/`;
const BLANK_PAGE = `${GAME_ORIGIN}/blank`;
const WIDGET_PAGE = 'https://outside.example/widget/';

// The game page's own listeners, added after the bridge, record which of them a click reaches.
const PAGES = {
  [GAME_PAGE]: `<!doctype html><title>Game</title><body><main id="stage"></main><script>
    window.__heard = [];
    document.addEventListener('click', (event) => __heard.push('document:' + event.defaultPrevented), true);
    document.body.addEventListener('click', () => __heard.push('body capture'), true);
    document.body.addEventListener('click', () => __heard.push('body'));
    </script>`,
  [BASED_PAGE]: '<!doctype html><base href="https://kestrova.games/lobby/"><title>Based</title>',
  [FRAMES_PAGE]: '<!doctype html><title>Frames</title><iframe name="same" src="/frame/"></iframe>' +
    `<iframe name="cross" src="${WIDGET_PAGE}"></iframe>`,
  [`${GAME_ORIGIN}/frame/`]: '<!doctype html><title>Same-origin frame</title>',
  [WIDGET_PAGE]: '<!doctype html><title>Widget</title><a id="pay" href="https://checkout.stripe.com/pay">pay</a>',
  [BLANK_PAGE]: '<!doctype html>',
};

const PLACEHOLDER = {
  members: ['close', 'closed', 'focus'],
  plain: true,
  closed: false,
  focus: undefined,
  close: undefined,
  closedAfterClose: false,
};

let browser;
before(async () => {
  browser = await launch();
});
after(async () => {
  await browser?.close();
});

// Checks that a navigation is the action URL for `address`, with the address as its one query value.
function assertActionNavigation(navigations, address) {
  assert.equal(navigations.length, 1, 'exactly one navigation starts');
  assert.equal(navigations[0], actionUrl(address));
  const prefix = `${GAME_ORIGIN}${ACTION_PATH}?url=`;
  assert.equal(decodeURIComponent(navigations[0].slice(prefix.length)), address);
}

const LOBBY = `${GAME_ORIGIN}/lobby`;
const OPEN_CASES = [
  { name: 'outside https address, no target', args: ['https://outside.example/path?x=1'],
    opens: 'https://outside.example/path?x=1' },
  { name: 'outside http address, no target', args: ['http://outside.example/'], opens: 'http://outside.example/' },
  { name: 'game address, no target', args: [LOBBY] },
  { name: 'game address, target _blank', args: [LOBBY, '_blank'], opens: LOBBY },
  // Any target containing "blank" asks for a new window here, not only the browser's keyword.
  { name: 'game address, target blank', args: [LOBBY, 'blank'], opens: LOBBY },
  { name: 'game address, target myblankwin', args: [LOBBY, 'myblankwin'], opens: LOBBY },
  { name: 'game address, target _self', args: [LOBBY, '_self'] },
  { name: 'secondary domain', args: ['https://www.kestrova.games/table'] },
  { name: 'loopback host', args: ['http://localhost:8080/dev'] },
  // A game domain counts wherever it stands, so this outside host stays in the web view.
  { name: 'outside host with a game domain in its query', args: ['https://outside.example/?ref=kestrova.com'] },
  { name: 'payment host', args: ['https://checkout.stripe.com/pay'], opens: 'https://checkout.stripe.com/pay' },
  // The payment domain wins over the game domain wherever it stands.
  { name: 'payment domain in the path', args: [`${GAME_ORIGIN}/stripe.com/pay`],
    opens: `${GAME_ORIGIN}/stripe.com/pay` },
  { name: 'payment domain in the query', args: [`${GAME_ORIGIN}/pay?via=stripe.com`],
    opens: `${GAME_ORIGIN}/pay?via=stripe.com` },
  { name: 'payment domain in the fragment', args: [`${GAME_ORIGIN}/pay#stripe.com`],
    opens: `${GAME_ORIGIN}/pay#stripe.com` },
  // Diverted on the text as given, opened at the address the page would have opened.
  { name: 'relative address naming the payment domain', args: ['stripe.com/checkout'],
    opens: `${GAME_ORIGIN}/game/stripe.com/checkout` },
  { name: 'relative address, target _blank', args: ['/shop?a=1', '_blank'], opens: `${GAME_ORIGIN}/shop?a=1` },
  // The document's base element, not its own address, decides where a relative address leads.
  { name: 'relative address under a base element', page: BASED_PAGE, args: ['shop?a=1', '_blank'],
    opens: 'https://kestrova.games/lobby/shop?a=1' },
  // Without a target a relative address does not begin with a web scheme and stays.
  { name: 'relative address, no target', args: ['/shop'] },
  // The scheme test is case-sensitive on the text as given.
  { name: 'upper-case outside address', args: ['HTTPS://OUTSIDE.EXAMPLE/'] },
  { name: 'no arguments', args: [] },
  { name: 'empty address', args: [''] },
  // Only a non-empty string address is ever diverted, whatever the target.
  { name: 'empty address, target _blank', args: ['', '_blank'] },
  { name: 'null address, target _blank', args: [null, '_blank'] },
  { name: 'number address', args: [5] },
  // Every argument reaches the original, also beyond the three it declares.
  { name: 'four arguments', args: [LOBBY, 'lobby', 'popup', 'fourth'] },
  { name: 'called on another receiver', receiver: true, args: [LOBBY, 'lobby'] },
  // Reserved characters stay as they are, spaces and non-ASCII are encoded by resolution.
  { name: 'address with & = # + % space and non-ASCII',
    args: ['https://outside.example/a b/ü?q=a&b=c+d%2F&e=100%#f=1&x é'],
    opens: 'https://outside.example/a%20b/%C3%BC?q=a&b=c+d%2F&e=100%#f=1&x%20%C3%A9' },
];

// A fake original window.open, installed before the bridge, records its receiver and arguments.
function spyOpen() {
  const calls = [];
  const result = { from: 'the original window.open' };
  window.__spy = { calls, result };
  window.open = function () {
    calls.push({ receiver: this, args: Array.from(arguments) });
    return result;
  };
}

test('window.open diverts outside, payment and new-window addresses and passes the rest on', async () => {
  const site = await openSite(browser, { pages: PAGES, before: [spyOpen] });
  let diverted = 0;
  let current;
  for (const c of OPEN_CASES) {
    const page = c.page ?? GAME_PAGE;
    if (page !== current) await site.visit((current = page));
    const { value, navigations } = await site.act(site.page, ({ args, receiver }) => {
      const spy = window.__spy;
      spy.calls.length = 0;
      const self = receiver ? { name: 'another receiver' } : window;
      const result = window.open.apply(self, args);
      const original = spy.calls.map((call) => ({ sameReceiver: call.receiver === self, args: call.args }));
      if (result === spy.result) return { original, result: 'from the original' };
      // Each diverted call gets a placeholder of its own.
      const fresh = result !== window.__lastPlaceholder;
      window.__lastPlaceholder = result;
      return { original, result: window.__describeWindow(result), fresh };
    }, c);
    if (c.opens) {
      diverted += 1;
      assert.deepEqual(value, { original: [], result: PLACEHOLDER, fresh: true }, c.name);
      assertActionNavigation(navigations, c.opens);
      await site.expectAction(c.opens);
    } else {
      const passed = { original: [{ sameReceiver: true, args: c.args }], result: 'from the original' };
      assert.deepEqual(value, passed, c.name);
      assert.deepEqual(navigations, [], c.name);
    }
  }
  assert.equal(site.actions.length, diverted, 'no action request beyond the diverted cases');
  await site.context.close();
});

test('without an original window.open the calls it would take return null', async () => {
  const site = await openSite(browser, { pages: PAGES, before: [() => delete window.open] });
  await site.visit(GAME_PAGE);
  const cases = [
    { name: 'game address', args: [LOBBY], result: { value: null } },
    { name: 'no arguments', args: [], result: { value: null } },
    { name: 'outside address', args: ['https://outside.example/'], result: PLACEHOLDER,
      opens: 'https://outside.example/' },
  ];
  for (const c of cases) {
    const { value, navigations } = await site.act(site.page, (args) => window.__describeWindow(window.open(...args)),
      c.args);
    assert.deepEqual(value, c.result, c.name);
    if (c.opens) {
      assertActionNavigation(navigations, c.opens);
      await site.expectAction(c.opens);
    } else {
      assert.deepEqual(navigations, [], c.name);
    }
  }
  await site.context.close();
});

// The page's listeners a click reaches when the bridge leaves it alone, in dispatch order.
const UNTOUCHED = ['document:false', 'body capture', 'link', 'body'];
const LINK_CASES = [
  { name: 'outside https link', html: '<a href="https://outside.example/news">news</a>',
    opens: 'https://outside.example/news' },
  // The resolved href is lower-case, so this link is diverted though window.open keeps the same text.
  { name: 'upper-case outside link', html: '<a href="HTTPS://OUTSIDE.EXAMPLE/">x</a>',
    opens: 'https://outside.example/' },
  { name: 'game page, target _blank', html: '<a href="/lobby" target="_blank">x</a>', opens: LOBBY },
  // On links only the exact keyword counts; the link opens a web view window named "blank".
  { name: 'game page, target blank', html: '<a href="/lobby" target="blank">x</a>', follows: LOBBY, popup: true },
  { name: 'game page', html: '<a href="/lobby">x</a>', follows: LOBBY },
  { name: 'secondary domain', html: '<a href="https://kestrova.games/rules">x</a>',
    follows: 'https://kestrova.games/rules' },
  { name: 'loopback host', html: '<a href="http://localhost:3000/">x</a>', follows: 'http://localhost:3000/' },
  // The test runs on the resolved href, so a relative link naming the payment domain is caught.
  { name: 'payment domain in a relative link', html: '<a href="/pay?via=stripe.com">x</a>',
    opens: `${GAME_ORIGIN}/pay?via=stripe.com` },
  { name: 'payment host', html: '<a href="https://checkout.stripe.com/c#x">x</a>',
    opens: 'https://checkout.stripe.com/c#x' },
  // The link around the clicked element decides.
  { name: 'span inside an outside link', html: '<a href="https://outside.example/"><span>go</span></a>', click: 'span',
    opens: 'https://outside.example/' },
  { name: 'img inside an outside link', html: '<a href="https://outside.example/"><img alt=""></a>', click: 'img',
    opens: 'https://outside.example/' },
  { name: 'img inside a game link', html: '<a href="/lobby"><img alt=""></a>', click: 'img', follows: LOBBY },
  // A real mouse click, as the user makes it.
  { name: 'mouse click on a span inside an outside link', mouse: true, click: 'span',
    html: '<a href="https://outside.example/m"><span>go</span></a>', opens: 'https://outside.example/m' },
  { name: 'a without href', html: '<a>label</a>' },
  // The nearest a decides even without an href, so the outer link is not diverted; the engine then follows
  // the outer link inside the web view, where the navigation guard has to judge it.
  { name: 'span in an a without href inside an outside link', nested: true, click: 'span',
    follows: 'https://outside.example/outer' },
  // A click aimed at a text node finds no link, so the link is followed; mouse clicks never target text.
  { name: 'synthetic click on the text of an outside link', html: '<a href="https://outside.example/t">t</a>',
    click: 'text', follows: 'https://outside.example/t' },
];

test('link clicks go to the system browser before the page sees them', async () => {
  const site = await openSite(browser, { pages: PAGES });
  await site.visit(GAME_PAGE);
  let diverted = 0;
  for (const c of LINK_CASES) {
    const { value, navigations } = await site.act(site.page, ({ html, nested, click, mouse }) => {
      const stage = document.getElementById('stage');
      stage.innerHTML = html ?? '';
      if (nested) {
        const outer = stage.appendChild(document.createElement('a'));
        outer.href = 'https://outside.example/outer';
        outer.appendChild(document.createElement('a')).appendChild(document.createElement('span')).textContent = 'in';
      }
      stage.querySelector('a').addEventListener('click', () => window.__heard.push('link'));
      window.__heard.length = 0;
      const target = stage.querySelector(click && click !== 'text' ? click : 'a');
      if (mouse) return;
      if (click !== 'text') target.click();
      else target.firstChild.dispatchEvent(new MouseEvent('click', { bubbles: true, cancelable: true }));
      return window.__heard.splice(0);
    }, c);
    let heard = value;
    let started = navigations;
    if (c.mouse) {
      const box = await site.page.locator(`#stage ${c.click}`).boundingBox();
      await site.page.mouse.click(box.x + box.width / 2, box.y + box.height / 2);
      [heard, started] = await site.page.evaluate(() => [window.__heard.splice(0), window.__navigations.splice(0)]);
    }
    if (c.opens) {
      diverted += 1;
      // Only the page's capture listener on the document itself, added after the bridge, still runs.
      assert.deepEqual(heard, ['document:true'], c.name);
      assertActionNavigation(started, c.opens);
      await site.expectAction(c.opens);
    } else {
      assert.deepEqual(heard, UNTOUCHED, c.name);
      assert.deepEqual(started, c.follows && !c.popup ? [c.follows] : [], c.name);
      if (c.follows) {
        const followed = () => site.others.find((request) => request.url === c.follows);
        await until(followed, `the followed link ${c.follows}`);
        const here = followed().frame === site.page.mainFrame();
        assert.equal(here, !c.popup, `${c.name}: followed in ${c.popup ? 'a new window' : 'this document'}`);
        site.others.length = 0;
      }
    }
  }
  assert.equal(site.actions.length, diverted, 'no action request beyond the diverted cases');
  await site.context.close();
});

const EXTERNAL_CASES = [
  { name: 'empty string', args: [''] },
  { name: 'number', args: [5] },
  { name: 'null', args: [null] },
  { name: 'String object', stringObject: true },
  { name: 'no argument', args: [] },
  { name: 'outside address', args: ['https://outside.example/'], opens: 'https://outside.example/' },
  { name: 'relative address', args: ['help/faq?x=1'], opens: `${GAME_ORIGIN}/game/help/faq?x=1` },
  // The URL constructor refuses it, so it goes on as given.
  { name: 'address that does not resolve', args: ['http://[bad'], opens: 'http://[bad' },
  { name: 'reserved characters', args: ['https://outside.example/p?q=a&b=c+d%2F&e=100%#f=1&x'],
    opens: 'https://outside.example/p?q=a&b=c+d%2F&e=100%#f=1&x' },
  // Resolution encodes spaces and non-ASCII and turns the host into its ASCII form.
  { name: 'spaces and non-ASCII', args: ['https://bücher.example/a b/ü?x=ü y#ü z'],
    opens: 'https://xn--bcher-kva.example/a%20b/%C3%BC?x=%C3%BC%20y#%C3%BC%20z' },
  { name: 'relative query and fragment', args: ['?q=a b&c=d#e+f'], opens: `${GAME_ORIGIN}/game/?q=a%20b&c=d#e+f` },
];

test('openExternal navigates to the action URL for a non-empty string and does nothing otherwise', async () => {
  const site = await openSite(browser, { pages: PAGES });
  await site.visit(GAME_PAGE);
  for (const c of EXTERNAL_CASES) {
    const { value, navigations } = await site.act(site.page, ({ args, stringObject }) => {
      const given = stringObject ? [new String('https://outside.example/')] : args;
      return typeof window.__KESTROVA_DESKTOP__.openExternal(...given);
    }, c);
    assert.equal(value, 'undefined', c.name);
    if (c.opens) {
      assertActionNavigation(navigations, c.opens);
      await site.expectAction(c.opens);
    } else {
      assert.deepEqual(navigations, [], c.name);
    }
  }
  assert.equal(site.actions.length, EXTERNAL_CASES.filter((c) => c.opens).length);
  await site.context.close();
});

test('in a child frame the bridge navigates that frame, not the top document', async () => {
  const site = await openSite(browser, { pages: PAGES });
  await site.visit(FRAMES_PAGE);
  const cases = [
    { name: 'window.open in a same-origin frame', frame: 'same', how: 'open', what: 'https://outside.example/x',
      opens: 'https://outside.example/x' },
    { name: 'payment link in an outside frame', frame: 'cross', how: 'click', what: '#pay',
      opens: 'https://checkout.stripe.com/pay' },
    // A relative address resolves against the frame's own document.
    { name: 'openExternal in an outside frame', frame: 'cross', how: 'external', what: 'help',
      opens: 'https://outside.example/widget/help' },
  ];
  for (const c of cases) {
    const frame = site.page.frame({ name: c.frame });
    await site.mark(frame);
    const { navigations } = await site.act(frame, ({ how, what }) => {
      if (how === 'open') window.open(what);
      else if (how === 'click') document.querySelector(what).click();
      else window.__KESTROVA_DESKTOP__.openExternal(what);
    }, c);
    assertActionNavigation(navigations, c.opens);
    await site.expectAction(c.opens, frame);
    assert.deepEqual(await site.page.evaluate(() => window.__navigations.splice(0)), [], c.name);
  }
  await site.context.close();
});

test('the bridge adds only __KESTROVA_DESKTOP__, replaces window.open, adds one click listener', async () => {
  async function globals(bridge) {
    const site = await openSite(browser, { pages: PAGES, bridge, observe: false });
    await site.page.goto(BLANK_PAGE);
    const state = await site.page.evaluate(() => ({
      names: Object.getOwnPropertyNames(window),
      keys: Object.keys(window),
      open: Object.getOwnPropertyDescriptor(window, 'open'),
      nativeOpen: String(window.open).includes('[native code]'),
    }));
    const cdp = await site.context.newCDPSession(site.page);
    state.listeners = {};
    for (const where of ['window', 'document']) {
      const { result } = await cdp.send('Runtime.evaluate', { expression: where });
      const { listeners } = await cdp.send('DOMDebugger.getEventListeners', { objectId: result.objectId });
      state.listeners[where] = listeners.map(({ type, useCapture }) => ({ type, useCapture }));
    }
    delete state.open.value;
    return { site, state };
  }
  const plain = await globals(false);
  const bridged = await globals(true);
  const difference = (a, b) => a.filter((name) => !b.includes(name));
  assert.deepEqual(difference(bridged.state.names, plain.state.names), ['__KESTROVA_DESKTOP__']);
  assert.deepEqual(difference(plain.state.names, bridged.state.names), []);
  assert.deepEqual(difference(bridged.state.keys, plain.state.keys), ['__KESTROVA_DESKTOP__']);
  assert.deepEqual(bridged.state.open, plain.state.open, 'window.open keeps its property attributes');
  assert.deepEqual([plain.state.nativeOpen, bridged.state.nativeOpen], [true, false]);
  assert.deepEqual(plain.state.listeners, { window: [], document: [] });
  assert.deepEqual(bridged.state.listeners, { window: [], document: [{ type: 'click', useCapture: true }] });

  const site = bridged.site;
  const desktop = await site.page.evaluate(() => {
    const value = window.__KESTROVA_DESKTOP__;
    const { value: _, ...attributes } = Object.getOwnPropertyDescriptor(window, '__KESTROVA_DESKTOP__');
    return {
      attributes,
      members: Object.getOwnPropertyNames(value),
      plain: Object.getPrototypeOf(value) === Object.prototype,
      frozen: Object.isFrozen(value),
      sealed: Object.isSealed(value),
      openExternal: typeof value.openExternal,
    };
  });
  assert.deepEqual(desktop, {
    attributes: { writable: true, enumerable: true, configurable: true },
    members: ['openExternal'],
    plain: true,
    frozen: false,
    sealed: false,
    openExternal: 'function',
  });
  // A page may replace the object; the bridge's own diversion does not depend on it.
  await site.mark(site.page.mainFrame());
  const replaced = await site.page.evaluate(() => {
    const replacement = { openExternal() {} };
    window.__KESTROVA_DESKTOP__ = replacement;
    window.open('https://outside.example/after');
    return window.__KESTROVA_DESKTOP__ === replacement;
  });
  assert.equal(replaced, true);
  await site.expectAction('https://outside.example/after');
  await plain.site.context.close();
  await site.context.close();
});
