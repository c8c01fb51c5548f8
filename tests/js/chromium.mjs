// Headless Chromium from Debian, driven by playwright-core: the engine family of the Windows web view.
import { chromium } from 'playwright-core';
import http from 'node:http';
import fs from 'node:fs';

export const executablePath = process.env.CHROMIUM ?? '/usr/bin/chromium';

export async function launch() {
  return chromium.launch({
    executablePath,
    headless: true,
    args: ['--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
      '--disable-component-update', '--disable-sync'],
  });
}

// Serves one page at every path of a loopback origin. While a navigation is pending, neither Playwright's
// evaluate nor the DevTools protocol reaches the page, so an observer script in the page reports its state
// to POST /observe and takes commands from GET /command.
export async function servePage(file) {
  const body = fs.readFileSync(file);
  const reports = [];
  const commands = [];
  const server = http.createServer((req, res) => {
    if (req.method === 'POST' && req.url === '/observe') {
      let text = '';
      req.on('data', (chunk) => (text += chunk));
      req.on('end', () => {
        reports.push(JSON.parse(text));
        res.writeHead(204).end();
      });
      return;
    }
    if (req.url === '/command') {
      res.writeHead(200, { 'Content-Type': 'text/plain' }).end(commands.shift() ?? '');
      return;
    }
    res.writeHead(200, { 'Content-Type': 'text/html; charset=utf-8' }).end(body);
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  const origin = `http://127.0.0.1:${server.address().port}`;
  const observer = `if (location.origin === ${JSON.stringify(origin)}) setInterval(async () => {
      navigator.sendBeacon('/observe', JSON.stringify({ t: performance.now(), href: location.href,
        title: document.title, body: document.body ? document.body.innerHTML : null }));
      const command = await (await fetch('/command')).text();
      if (command) document.querySelector(command).click();
    }, 50);`;
  return {
    origin,
    observer,
    reports,
    click: (selector) => commands.push(selector),
    close: () => new Promise((resolve) => server.close(resolve)),
  };
}
