// A page that the test steers from outside: it polls its own host for script to run and reports results.
// The same page serves every fake host, so a test can follow the window wherever it goes.
import assert from 'node:assert/strict';
import { html, redirect } from './harness/index.mjs';
import { GAME_HOST, GAME_URL, expectOpened, fresh, session } from './game.mjs';

export const REMOTE_PAGE = `<!DOCTYPE html><title>Remote</title>
<style>html, body { margin: 0; height: 100%; background: #2a9d8f; }</style>
<script>
  const instance = Math.random().toString(36).slice(2);
  const report = (data) => navigator.sendBeacon('/__report', JSON.stringify({ instance, href: location.href, top: window === top, ...data }));
  let done = 0; // the last command run
  async function poll() {
    try {
      const command = await (await fetch('/__command?instance=' + instance + '&done=' + done, { cache: 'no-store' })).text();
      if (command) {
        const { id, code } = JSON.parse(command);
        let result;
        try { result = await (0, eval)(code); } catch (e) { result = 'error: ' + e; }
        done = id;
        report({ id, result: result === undefined ? null : result });
      }
    } catch (e) {}
    setTimeout(poll, 50);
  }
  report({ event: 'load' });
  poll();
</script>`;

// Routes every given host to the remote page; `extra(req, res)` may answer other paths first.
// A page polls for one command at a time and says which it ran last. The engine may cancel a poll whose answer
// is on its way (a navigation of the page starting, say): a page that asks again without having run the
// command it was given gets that command again, so that no command is lost with its answer.
export function remoteControl(net, hosts, extra = () => false) {
  const queues = new Map(hosts.map((h) => [h, []]));
  const given = new Map(); // page instance -> the command it was given and has not yet said it ran
  for (const host of hosts) {
    net.route(host, (req, res) => {
      const [path, query] = req.url.split('?');
      if (path === '/__command') {
        const params = new URLSearchParams(query);
        const instance = params.get('instance');
        let command = given.get(instance);
        if (!command || command.id <= Number(params.get('done'))) command = queues.get(host).shift();
        if (command) given.set(instance, command);
        else given.delete(instance);
        res.writeHead(200, { 'Content-Type': 'text/plain', 'Cache-Control': 'no-store' });
        res.end(command ? JSON.stringify(command) : '');
        return;
      }
      if (extra(req, res, host)) return;
      html(res, REMOTE_PAGE);
    });
  }
  let next = 0;
  const send = (host, code) => {
    const id = ++next;
    queues.get(host).push({ id, code });
    return id;
  };
  return {
    // Runs `code` in the page of `host` (the top page, or a frame that polls) and resolves with its report.
    async run(host, code, timeoutMs = 15_000) {
      const id = send(host, code);
      return net.waitForReport((r) => r.host === host && r.data.id === id, timeoutMs);
    },
    // Queues code without waiting for its report (for code that navigates the page away).
    send,
    has: (host) => queues.has(host),
    // Drops what no page has fetched yet, so that one test's leftovers never run in the next.
    clear() {
      for (const queue of queues.values()) queue.length = 0;
      given.clear();
    },
  };
}

const MARK_HOST = 'outside.example';

// One program for the tests of a file, every one of which starts on a fresh game page: `home()` (run it
// before each test) steers the window from wherever the last test left it to the game, waits for the new
// document's load report and notes where the logs stand; `steer()` only steers. `mark(code)` has the game
// page open one more address with `code(address)` and checks that the document the test started on still
// runs it; `opened(expected, mark)` then compares what the fake browser got since `home()`. `options` go to
// the session (a window manager).
export async function steeredWindow(hosts, extra, options = {}) {
  const s = await session(options);
  const remote = remoteControl(s.net, [...new Set([GAME_HOST, MARK_HOST, ...hosts])], extra);
  const topLoad = (host) => (r) => r.data.event === 'load' && r.data.top && (!host || r.host === host);
  let marks = 0;
  const w = {
    s,
    remote,
    app: null,
    id: null,
    // The game page's load report; the test's window must keep this document.
    game: null,
    // Where the logs stood when the test began.
    start: null,
    async launch() {
      const loaded = fresh(s.net.reports, topLoad(GAME_HOST));
      ({ app: w.app, id: w.id } = await s.startWindow());
      try {
        w.game = await s.net.waitForReport(loaded, 30_000);
      } catch (error) {
        const file = `${s.sb.dir}/../kestrova-e2e-no-game-${process.pid}.png`;
        await s.sb.screenshot(file);
        throw new Error(`${error.message}\n  screen: ${file}\n  program's output: ${w.app.stderr.slice(-2000)}`);
      }
      await w.settle();
    },
    // A page may still be replaced after its load report (a navigation it had started, or one the program
    // makes): it is the test's page once it answers a command, and no newer page has loaded by then.
    async settle() {
      for (let tries = 0; tries < 5; tries++) {
        const { data } = await remote.run(GAME_HOST, '1');
        const newest = s.net.reports.findLast(topLoad());
        if (data.instance === w.game.data.instance && newest === w.game) return;
        w.game = newest;
      }
      throw new Error('the game page keeps being replaced');
    },
    async home() {
      await w.steer();
      w.start = { opened: s.sb.opened().length, requests: s.net.requests.length };
    },
    // Steers the window to a fresh game page.
    async steer() {
      remote.clear();
      const top = s.net.reports.findLast(topLoad());
      const loaded = fresh(s.net.reports, topLoad(GAME_HOST));
      try {
        if (!w.app?.running || !top || !remote.has(top.host)) throw new Error('no window to steer');
        remote.send(top.host, `location.href = ${JSON.stringify(GAME_URL)}`);
        w.game = await s.net.waitForReport(loaded, 15_000);
        await w.settle();
      } catch {
        // The last test left no page that answers (it failed, or took the program down): start afresh.
        if (w.app?.running) {
          w.app.kill('SIGKILL');
          await w.app.waitForExit();
        }
        await w.launch();
      }
    },
    // The page loads (not the command polls) that reached `host` since the test began.
    requestsTo: (host) => s.net.requests.slice(w.start.requests)
      .filter((r) => r.host === host && r.method === 'GET' && !r.path.startsWith('/__command')),
    async mark(code) {
      const address = `https://${MARK_HOST}/mark/${++marks}`;
      const { data } = await remote.run(GAME_HOST, code(address));
      assert.equal(data.instance, w.game.data.instance, 'the game page stays');
      return address;
    },
    opened: (expected, mark) => expectOpened(s.sb, expected, w.start.opened, mark),
    // Runs `code` in the game page and reads its result as JSON.
    async json(code) {
      const { result } = (await remote.run(GAME_HOST, code)).data;
      try {
        return JSON.parse(result);
      } catch {
        throw new Error(`the page answered ${result}`);
      }
    },
    // Reloads the game page; the new document is the test's page.
    async reload() {
      const loaded = fresh(s.net.reports, topLoad(GAME_HOST));
      remote.send(GAME_HOST, 'location.reload()');
      w.game = await s.net.waitForReport(loaded, 15_000);
      await w.settle();
    },
    dispose: () => s.dispose(),
  };
  return w;
}

export { redirect };
