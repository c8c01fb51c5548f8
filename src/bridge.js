// Injected into every document, in every frame, before the document's own scripts: addresses that belong
// outside the game (other sites, payment pages, new windows) go to the system browser. The script reaches
// the program only by navigating its own window or frame to an action URL on the game origin, which the
// program's navigation guard takes and cancels; everything else stays inside this function.
(function () {
  'use strict';

  var GAME_ORIGIN = '@KESTROVA_GAME_ORIGIN@';
  var PAYMENT_DOMAIN = '@KESTROVA_PAYMENT_DOMAIN@';
  var PRIMARY_DOMAIN = '@KESTROVA_PRIMARY_DOMAIN@';
  var SECONDARY_DOMAIN = '@KESTROVA_SECONDARY_DOMAIN@';
  var LOOPBACK_HOST = '@KESTROVA_LOOPBACK_HOST@';
  var OPEN_EXTERNAL = GAME_ORIGIN + '/__kestrova_action__/open_external?url=';

  // The tests are plain substring and prefix tests on the whole address text, so a domain counts wherever
  // it appears and upper-case schemes are not web addresses here.
  function contains(text, part) {
    return text.indexOf(part) !== -1;
  }

  function is_payment(address) {
    return contains(address, PAYMENT_DOMAIN);
  }

  function is_outside_web(address) {
    var ours =
      contains(address, PRIMARY_DOMAIN) || contains(address, SECONDARY_DOMAIN) || contains(address, LOOPBACK_HOST);
    var web = address.indexOf('http://') === 0 || address.indexOf('https://') === 0;
    return !ours && web;
  }

  // A relative address is resolved the way the page would resolve it, so the system browser gets the page
  // the user meant instead of a bare path; an address that does not resolve goes on as the caller gave it.
  function resolve(address) {
    try {
      return new URL(address, document.baseURI).href;
    } catch (error) {
      return address;
    }
  }

  function openExternal(url) {
    if (typeof url !== 'string' || url === '') return;
    window.location.href = OPEN_EXTERNAL + encodeURIComponent(resolve(url));
  }

  window.__KESTROVA_DESKTOP__ = { openExternal: openExternal };

  // The web view's own window.open; a document may run without one.
  var origOpen = typeof window.open === 'function' ? window.open : null;

  // What a diverted window.open returns: enough for pages that check or close the window they asked for.
  function placeholder_window() {
    return { closed: false, focus: function () {}, close: function () {} };
  }

  // The target is converted the way the browser converts it, so a String object or other value naming a
  // new window is caught like its text; a value that refuses conversion is left to the original to reject.
  function names_blank(target) {
    if (target === undefined || target === null) return false;
    try {
      return contains(String(target), 'blank');
    } catch (error) {
      return false;
    }
  }

  window.open = function open(url, target) {
    if (typeof url === 'string' && url !== '' && (is_payment(url) || names_blank(target) || is_outside_web(url))) {
      openExternal(url);
      return placeholder_window();
    }
    if (origOpen === null) return null;
    return origOpen.apply(this, arguments);
  };

  // Capture phase on the document: the decision is taken before any listener of the page below it runs.
  document.addEventListener(
    'click',
    function (event) {
      var node = event.target;
      var link = node && typeof node.closest === 'function' ? node.closest('a') : null;
      // An SVG link's href is not an address string; such links are left to the navigation guard.
      var href = link ? link.href : '';
      if (typeof href !== 'string' || href === '') return;
      if (is_payment(href) || link.target === '_blank' || is_outside_web(href)) {
        event.preventDefault();
        event.stopPropagation();
        openExternal(href);
      }
    },
    true
  );
})();
