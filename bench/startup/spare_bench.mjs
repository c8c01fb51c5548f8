// The spare web process after a window's first cross-site move, and ways of treating it (spare_process.c),
// run alternately under the end-to-end harness's fake internet, each beside the untreated window. Run as root
// through spare_bench.sh after `cmake --build --preset release --target spare_process spare_extension e2e_x_tool`:
//   bench/startup/spare_bench.sh [--runs 7] [--variants none,throwaway,related,cache-model,extension] [--frame-worker]
// The first variant is the yardstick the ratios are taken of.
import { appendFileSync, mkdirSync } from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { parseArgs } from 'node:util';

import { FakeInternet, Sandbox } from '../../tests/e2e/harness/index.mjs';

const REPO = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
const GAME_URL = 'https://play.kestrova.com/';
const OTHER_URL = 'https://other.example.net/';
const page = (title, colour, extra = '') => `<!DOCTYPE html><title>${title}</title>
<style>html, body { margin: 0; height: 100%; background: ${colour}; }</style><p>${title}</p>${extra}`;
const FRAME = `<script>navigator.serviceWorker.register('/sw.js').then(() => navigator.sendBeacon('/__report', '{"worker":1}'));</script>`;

const { values: opt } = parseArgs({
  options: {
    runs: { type: 'string', default: '7' },
    variants: { type: 'string', default: 'none,throwaway,related,cache-model,extension' },
    program: { type: 'string', default: path.join(REPO, 'build/release/bench/startup/spare_process') },
    // The game page holds a frame of another site that registers a service worker, which WebKit runs in a
    // web process without a page.
    'frame-worker': { type: 'boolean', default: false },
    // Appends every run's standard error to this file.
    stderr: { type: 'string' },
  },
});
const runs = Number(opt.runs);
const variants = opt.variants.split(',');

const median = (list) => {
  const sorted = list.filter((v) => typeof v === 'number').sort((a, b) => a - b);
  if (!sorted.length) return null;
  const mid = sorted.length >> 1;
  return sorted.length % 2 ? sorted[mid] : (sorted[mid - 1] + sorted[mid]) / 2;
};
const sum = (list) => list.reduce((a, b) => a + b, 0);

async function runOnce(sb, variant, index) {
  const home = path.join(sb.dir, 'runs', `${variant}-${index}`);
  mkdirSync(home, { recursive: true });
  const env = {
    XDG_DATA_HOME: path.join(home, 'data'),
    XDG_CACHE_HOME: path.join(home, 'cache'),
    XDG_CONFIG_HOME: path.join(home, 'config'),
  };
  const reports = net.reports.length;
  const app = sb.spawn(opt.program, [variant, GAME_URL, OTHER_URL], { env });
  const { code } = await app.waitForExit(90_000).catch(() => ({ code: 'timeout' }));
  if (app.running) app.killGroup('SIGKILL');
  if (opt.stderr) appendFileSync(opt.stderr, `---- ${variant} ${index}\n${app.stderr}`);
  const line = app.stdout.trim().split('\n').at(-1);
  if (code !== 0 || !line) return { variant, error: `exit ${code}: ${app.stderr.slice(-1500)}` };
  return { ...JSON.parse(line), workers: net.reports.slice(reports).filter((r) => r.data.worker).length };
}

// Rows of the table: a label and how to read the value from one run.
const snap = (name) => [
  [`${name}: web processes`, (r) => r[name]?.web],
  [`${name}: PSS of the web processes (MiB)`, (r) => r[name] && sum(r[name].web_pss)],
  [`${name}: PSS of the whole tree (MiB)`, (r) => r[name]?.tree_pss],
];
const ROWS = [
  ['spare started, ms after the game loaded', (r) => r.spare_after_ms],
  ...snap('treated'),
  ['hook-scheme navigation: use() (ms)', (r) => r.hook_use_ms],
  ['hook-scheme navigation: processes started inside use()', (r) => r.hook_launches_in_use],
  ['hook-scheme navigation: decision to load-failed (ms)', (r) => r.hook_failed_ms],
  ...snap('after_hook'),
  ['to another site: decision to commit (ms)', (r) => r.other_commit_ms],
  ...snap('after_other'),
  ['back to the game: decision to commit (ms)', (r) => r.game_again_commit_ms],
  ...snap('after_game'),
  ['web processes started in all', (r) => r.launches],
];
if (opt['frame-worker']) ROWS.push(['service workers registered', (r) => r.workers]);

const net = await FakeInternet.start();
net.route('play.kestrova.com', (req, res) => {
  res.writeHead(200, { 'Content-Type': 'text/html; charset=utf-8', 'Cache-Control': 'no-store' });
  res.end(page('Game', '#2a9d8f', opt['frame-worker'] ? `<iframe src="${OTHER_URL}frame"></iframe>` : ''));
});
net.route('other.example.net', (req, res) => {
  if (req.url === '/sw.js') {
    res.writeHead(200, { 'Content-Type': 'text/javascript', 'Cache-Control': 'no-store' });
    res.end("self.addEventListener('fetch', () => {});");
    return;
  }
  if (req.url === '/frame') {
    res.writeHead(200, { 'Content-Type': 'text/html; charset=utf-8', 'Cache-Control': 'no-store' });
    res.end(page('Frame', '#264653', FRAME));
    return;
  }
  res.writeHead(200, { 'Content-Type': 'text/html; charset=utf-8', 'Cache-Control': 'no-store' });
  res.end(page('Other', '#e9c46a'));
});
const sb = await Sandbox.create({ net, windowManager: true });
const results = [];
try {
  // One round that is not counted: the file cache, the accessibility bus and the window manager warm up.
  for (const v of variants) await runOnce(sb, v, 'warmup');
  for (let i = 0; i < runs; ++i) {
    // The order turns each round, so that no variant always follows the same one.
    for (const v of variants.map((_, k) => variants[(k + i) % variants.length])) {
      const r = await runOnce(sb, v, i);
      results.push(r);
      console.error(`${i + 1}/${runs} ${v}: ${r.error ? `FAILED ${r.error}` : JSON.stringify(r)}`);
    }
  }
  const med = (v, read) => median(results.filter((r) => r.variant === v && !r.error).map(read));
  const base = variants[0];
  const header = [`median of ${runs} rounds`, ...variants, ...variants.slice(1).map((v) => `${v}/${base}`)];
  console.log(`\n| ${header.join(' | ')} |\n|${header.map(() => '---').join('|')}|`);
  for (const [label, read] of ROWS) {
    const cells = variants.map((v) => med(v, read));
    const ratios = variants.slice(1).map((v, k) => (cells[k + 1] !== null && cells[0] ? (cells[k + 1] / cells[0]).toFixed(2) : '-'));
    console.log(`| ${label} | ${[...cells.map((c) => (c === null ? '-' : String(Math.round(c * 10) / 10))), ...ratios].join(' | ')} |`);
  }
  const failed = results.filter((r) => r.error);
  if (failed.length) console.log(`\nfailed runs: ${failed.map((r) => r.variant).join(', ')}`);
} finally {
  await sb.dispose();
  await net.stop();
}
