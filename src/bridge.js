// Injected into every document before its own scripts: diverts outside addresses to the browser.
(function () {
  'use strict';
})();
