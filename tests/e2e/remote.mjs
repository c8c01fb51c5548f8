// A page that the test steers from outside: it polls its own host for script to run and reports results.
// The same page serves every fake host, so a test can follow the window wherever it goes.
import { html, redirect } from './harness/index.mjs';

export const REMOTE_PAGE = `<!DOCTYPE html><title>Remote</title>
<style>html, body { margin: 0; height: 100%; background: #2a9d8f; }</style>
<script>
  const instance = Math.random().toString(36).slice(2);
  const report = (data) => navigator.sendBeacon('/__report', JSON.stringify({ instance, href: location.href, top: window === top, ...data }));
  async function poll() {
    try {
      const command = await (await fetch('/__command', { cache: 'no-store' })).text();
      if (command) {
        const { id, code } = JSON.parse(command);
        let result;
        try { result = await (0, eval)(code); } catch (e) { result = 'error: ' + e; }
        report({ id, result: result === undefined ? null : result });
      }
    } catch (e) {}
    setTimeout(poll, 50);
  }
  report({ event: 'load' });
  poll();
</script>`;

// Routes every given host to the remote page; `extra(req, res)` may answer other paths first.
export function remoteControl(net, hosts, extra = () => false) {
  const queues = new Map(hosts.map((h) => [h, []]));
  for (const host of hosts) {
    net.route(host, (req, res) => {
      const path = req.url.split('?')[0];
      if (path === '/__command') {
        res.writeHead(200, { 'Content-Type': 'text/plain', 'Cache-Control': 'no-store' });
        res.end(queues.get(host).shift() ?? '');
        return;
      }
      if (extra(req, res, host)) return;
      html(res, REMOTE_PAGE);
    });
  }
  let next = 0;
  const send = (host, code) => {
    const id = ++next;
    queues.get(host).push(JSON.stringify({ id, code }));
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
  };
}

export { redirect };
