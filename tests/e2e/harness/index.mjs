// The end-to-end harness: a fake internet, a sandboxed desktop session, and polling helpers.

export { FAKE_HOSTS, FakeInternet, REPORT_PATH, SYSTEM_CA_BUNDLE, html, redirect } from './fake_internet.mjs';
export { Pixels, readPixels } from './pixels.mjs';
export { HANDLED_SCHEMES, HANDLER_DESKTOP_ID, Sandbox, findXTool, kestrovaBinary } from './sandbox.mjs';
export { DEFAULT_TIMEOUT_MS, matcher, waitFor, withTimeout } from './wait.mjs';
export { Sway } from './wayland.mjs';
