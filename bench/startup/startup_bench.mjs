// Start-up and memory of the program beside a bare window of the same engine (also with its page on the
// program's built-in origin), Chromium's app mode and GNOME Web's web-app mode (WebKitGTK too, on GTK 3), run
// alternately under the end-to-end harness's fake internet. Run as root through startup_bench.sh, which gives it a network namespace of its own; `--help`
// lists the options.
//
// Per run: milliseconds from the spawn until the game host sees its first request, until the game page has
// loaded (it asks for a marker on `load`), and the PSS of the whole process tree `--settle` ms after that.
// Each run starts with fresh per-user folders (Chromium: a fresh --user-data-dir, GNOME Web: a fresh web-app
// profile), so every run is a first start. With the stage tracer (stage_trace.so, LD_PRELOAD) the WebKit subjects also report their stages.
import { existsSync, mkdirSync, readdirSync, readFileSync, realpathSync, writeFileSync } from 'node:fs';
import { execSync } from 'node:child_process';
import { mkdir } from 'node:fs/promises';
import path from 'node:path';
import { setTimeout as pause } from 'node:timers/promises';
import { fileURLToPath } from 'node:url';
import { parseArgs } from 'node:util';

import { FakeInternet, Sandbox, waitFor } from '../../tests/e2e/harness/index.mjs';

const REPO = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
const GAME_HOST = 'play.kestrova.com';
const GAME_URL = `https://${GAME_HOST}/`;
const LOADED_PATH = '/__loaded';
const GAME_PAGE = `<!DOCTYPE html><title>Game</title>
<style>html, body { margin: 0; height: 100%; background: #2a9d8f; }</style>
<script>addEventListener('load', () => fetch('${LOADED_PATH}', { cache: 'no-store' }));</script>`;

const CHROMIUM_FLAGS = ['--no-sandbox', '--disable-gpu', '--no-first-run', '--disable-background-networking',
  '--disable-component-update', '--disable-sync'];
// GNOME Web runs a web app from a profile folder of its own, named by the app's identifier, which holds the
// app's desktop file and a marker that makes the folder a web app's.
const GNOME_WEB_APP_ID = 'org.gnome.Epiphany.WebApp_kestrovabench';
// The renderer settings given to the WebKit subjects alike: the engine's defaults, or software only.
const RENDERERS = {
  default: {},
  software: { GSK_RENDERER: 'cairo', WEBKIT_DISABLE_DMABUF_RENDERER: '1' },
};
const STAGES = ['process-start', 'description-built', 'framework-start', 'window-created', 'web-process-launch 1',
  'start-commit', 'navigation-decision game', 'web-process-launch 2', 'game-request', 'game-commit',
  'window-mapped', 'game-loaded', 'web-process-launch 3', 'hidden-load-committed', 'hidden-load-finished'];

const { values: opt } = parseArgs({
  options: {
    runs: { type: 'string', default: '7' },
    program: { type: 'string', multiple: true },
    env: { type: 'string', multiple: true },
    bare: { type: 'string', default: path.join(REPO, 'build/release/bench/startup/bare_window') },
    trace: { type: 'string', default: path.join(REPO, 'build/release/bench/startup/stage_trace.so') },
    chromium: { type: 'string', default: '/usr/bin/chromium' },
    'gnome-web': { type: 'string', default: '/usr/bin/epiphany-browser' },
    only: { type: 'string' },
    renderer: { type: 'string', default: 'default' },
    settle: { type: 'string', default: '4000' },
    help: { type: 'boolean', default: false },
  },
});
if (opt.help) {
  console.log(`startup_bench.sh [--runs 7] [--program [name=]path ...] [--bare path] [--trace path.so|none]
  [--chromium path] [--gnome-web path] [--only name,name] [--renderer ${Object.keys(RENDERERS).join('|')}] [--settle ms]
--program may be given several times (variants are named by name=, else "program"); the first is the one
the ratios are taken of. The default is build/release/kestrova. --env name:KEY=VALUE adds a variable to one
subject's environment (LD_PRELOAD is appended to the tracer), for experiments.`);
  process.exit(0);
}
const runs = Number(opt.runs);
const settleMs = Number(opt.settle);
const renderer = RENDERERS[opt.renderer];
if (!renderer) throw new Error(`unknown renderer ${opt.renderer}`);
const traceLib = opt.trace === 'none' ? null : opt.trace;
if (traceLib && !existsSync(traceLib)) throw new Error(`no stage tracer at ${traceLib} (build target stage_trace)`);

const programs = (opt.program ?? [path.join(REPO, 'build/release/kestrova')]).map((p) => {
  const at = p.indexOf('=');
  return at > 0 ? { name: p.slice(0, at), file: p.slice(at + 1) } : { name: 'program', file: p };
});
// Chromium reads no CA bundle but its own stores: it accepts the fake servers' key by its hash instead.
let serverKeyHash = '';
const extraEnv = {};
for (const setting of opt.env ?? []) {
  const match = /^([^:]+):([^=]+)=(.*)$/.exec(setting);
  if (!match) throw new Error(`--env wants name:KEY=VALUE, not ${setting}`);
  (extraEnv[match[1]] ??= {})[match[2]] = match[3];
}

// A fresh web-app profile for GNOME Web in `dir`; its arguments.
function gnomeWebApp(dir) {
  const profile = path.join(dir, GNOME_WEB_APP_ID);
  mkdirSync(profile, { recursive: true });
  writeFileSync(path.join(profile, '.app'), '');
  writeFileSync(path.join(profile, `${GNOME_WEB_APP_ID}.desktop`), ['[Desktop Entry]', 'Name=Game', 'Type=Application',
    `Exec=epiphany --application-mode --profile="${profile}" ${GAME_URL}`, `StartupWMClass=${GNOME_WEB_APP_ID}`, ''].join('\n'));
  return ['--application-mode', `--profile=${profile}`, GAME_URL];
}

// `webkit`: WebKitGTK 6.0, which the stage tracer follows; `renderer`: takes the WebKit renderer settings.
const subjects = [
  ...programs.map(({ name, file }) => ({ name, webkit: true, renderer: true, command: () => [path.resolve(file), []] })),
  { name: 'bare', webkit: true, renderer: true, command: () => [opt.bare, [GAME_URL]] },
  // The same bare window with its page on app://localhost/: what the built-in origin alone costs.
  { name: 'bare-app', webkit: true, renderer: true, command: () => [opt.bare, ['--app-origin', GAME_URL]] },
  { name: 'chromium', webkit: false, renderer: false, command: (dir) => [opt.chromium, [...CHROMIUM_FLAGS, `--user-data-dir=${dir}/chromium`, `--ignore-certificate-errors-spki-list=${serverKeyHash}`, `--app=${GAME_URL}`]] },
  // WebKitGTK 4.1 on GTK 3: the engine's own settings apply, the tracer (built for 6.0) does not.
  { name: 'gnome-web', webkit: false, renderer: true, command: (dir) => [opt['gnome-web'], dir === '/' ? [] : gnomeWebApp(dir)] },
].filter((s) => !opt.only || opt.only.split(',').includes(s.name));
for (const s of subjects) {
  const [file] = s.command('/');
  if (!existsSync(file)) throw new Error(`${s.name}: nothing at ${file}`);
}

// ---- processes ----

function processTable() {
  const table = new Map();
  for (const entry of readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const stat = readFileSync(`/proc/${entry}/stat`, 'utf8');
      const close = stat.lastIndexOf(')');
      const comm = stat.slice(stat.indexOf('(') + 1, close);
      const fields = stat.slice(close + 2).split(' ');
      // Fields 4 and 22 of proc(5): the parent, and the start time in clock ticks since boot.
      table.set(Number(entry), { pid: Number(entry), ppid: Number(fields[1]), start: Number(fields[19]), comm });
    } catch {
      // Gone meanwhile.
    }
  }
  return table;
}

function processTree(root) {
  const table = processTable();
  const tree = [];
  const queue = [root];
  while (queue.length) {
    const pid = queue.shift();
    const p = table.get(pid);
    if (!p) continue;
    tree.push(p);
    for (const child of table.values()) if (child.ppid === pid) queue.push(child.pid);
  }
  return tree;
}

function pssKiB(pid) {
  try {
    const match = /^Pss:\s+(\d+) kB/m.exec(readFileSync(`/proc/${pid}/smaps_rollup`, 'utf8'));
    return match ? Number(match[1]) : 0;
  } catch {
    return 0;
  }
}

async function stopTree(app) {
  const tree = processTree(app.pid);
  app.killGroup('SIGKILL');
  for (const p of tree) {
    try {
      process.kill(p.pid, 'SIGKILL');
    } catch {
      // Already gone.
    }
  }
  await app.waitForExit(10_000).catch(() => {});
  await waitFor(() => tree.every((p) => !existsSync(`/proc/${p.pid}`)), { timeoutMs: 10_000, message: 'the tree to end' }).catch(() => {});
}

// ---- one run ----

function readTrace(file, t0) {
  if (!existsSync(file)) return {};
  const stages = {};
  let gameDecided = false;
  for (const line of readFileSync(file, 'utf8').split('\n').filter(Boolean)) {
    const space = line.indexOf(' ');
    const at = Number(line.slice(0, space)) - t0;
    const rest = line.slice(space + 1);
    const [name, detail = ''] = [rest.split(' ')[0], rest.split(' ').slice(1).join(' ')];
    let key = name;
    if (name === 'web-process-launch') key = `${name} ${detail}`;
    else if (name === 'load-committed') key = detail.startsWith(GAME_URL) ? 'game-commit' : 'start-commit';
    else if (name === 'navigation-decision' && detail.startsWith(GAME_URL) && !gameDecided) {
      key = 'navigation-decision game';
      gameDecided = true;
    }
    if (!(key in stages)) stages[key] = at;
  }
  return stages;
}

async function runOnce(net, sb, subject, index) {
  const dir = path.join(sb.dir, 'runs', `${subject.name}-${index}`);
  const home = path.join(dir, 'home');
  await mkdir(home, { recursive: true });
  const traceFile = path.join(dir, 'stages.txt');
  const env = {
    XDG_DATA_HOME: path.join(home, '.local/share'),
    XDG_CACHE_HOME: path.join(home, '.cache'),
    XDG_CONFIG_HOME: path.join(home, '.config'),
  };
  const [file, args] = subject.command(dir);
  if (subject.renderer) Object.assign(env, renderer);
  if (subject.webkit) {
    if (traceLib) Object.assign(env, { LD_PRELOAD: traceLib, STAGE_TRACE_FILE: traceFile, STAGE_TRACE_EXE: realpathSync(file) });
  }
  for (const [key, value] of Object.entries(extraEnv[subject.name] ?? {}))
    env[key] = key === 'LD_PRELOAD' && env.LD_PRELOAD ? `${env.LD_PRELOAD}:${value}` : value;
  const seen = net.requests.length;
  const after = (pred) => () => net.requests.slice(seen).find(pred);
  const t0 = Date.now();
  const app = sb.spawn(file, args, { env });
  const result = { subject: subject.name };
  try {
    const first = await waitFor(after((r) => r.host === GAME_HOST && r.path === '/'), { timeoutMs: 30_000, intervalMs: 5, message: 'the game request' });
    const loaded = await waitFor(after((r) => r.host === GAME_HOST && r.path === LOADED_PATH), { timeoutMs: 30_000, intervalMs: 5, message: 'the game load' });
    result.request = first.time - t0;
    result.loaded = loaded.time - t0;
    await pause(settleMs);
    const tree = processTree(app.pid).map((p) => ({ ...p, pss: pssKiB(p.pid) }));
    result.pss = tree.reduce((sum, p) => sum + p.pss, 0) / 1024;
    result.processes = tree;
    result.stages = { ...readTrace(traceFile, t0), 'game-request': result.request, 'game-loaded': result.loaded };
  } catch (error) {
    result.error = `${error.message}\n${app.stderr.slice(-2000)}`;
  } finally {
    await stopTree(app);
  }
  return result;
}

// ---- the table ----

const median = (list) => {
  const sorted = list.filter((v) => typeof v === 'number').sort((a, b) => a - b);
  if (!sorted.length) return null;
  const mid = sorted.length >> 1;
  return sorted.length % 2 ? sorted[mid] : (sorted[mid - 1] + sorted[mid]) / 2;
};
const fmt = (v, digits = 0) => (v === null || v === undefined ? '-' : v.toFixed(digits));

function printTable(results) {
  const names = subjects.map((s) => s.name);
  const med = (name, key) => median(results.filter((r) => r.subject === name && !r.error).map((r) => r[key]));
  const rows = [
    ['exec until the game host sees its first request (ms)', 'request', 0],
    ['exec until the game page has loaded (ms)', 'loaded', 0],
    [`PSS of the process tree ${settleMs / 1000} s after load (MiB)`, 'pss', 1],
  ];
  const ratioCols = [];
  for (const p of programs) if (names.includes(p.name)) for (const other of ['bare', 'bare-app', 'chromium', 'gnome-web']) if (names.includes(other)) ratioCols.push([p.name, other]);
  const header = ['median of ' + runs + ' runs', ...names, ...ratioCols.map(([a, b]) => `${a}/${b}`)];
  console.log(`\n| ${header.join(' | ')} |\n|${header.map(() => '---').join('|')}|`);
  for (const [label, key, digits] of rows) {
    const cells = names.map((n) => fmt(med(n, key), digits));
    const ratios = ratioCols.map(([a, b]) => {
      const x = med(a, key);
      const y = med(b, key);
      return x && y ? (x / y).toFixed(2) : '-';
    });
    console.log(`| ${label} | ${[...cells, ...ratios].join(' | ')} |`);
  }
  const failed = results.filter((r) => r.error);
  if (failed.length) console.log(`\nfailed runs: ${failed.map((r) => r.subject).join(', ')}`);

  const webkit = subjects.filter((s) => s.webkit).map((s) => s.name);
  if (traceLib && webkit.length) {
    console.log(`\nStages, ms after the spawn (median):\n| stage | ${webkit.join(' | ')} |\n|---|${webkit.map(() => '---').join('|')}|`);
    for (const stage of STAGES) {
      const cells = webkit.map((n) => fmt(median(results.filter((r) => r.subject === n && r.stages).map((r) => r.stages[stage]))));
      console.log(`| ${stage} | ${cells.join(' | ')} |`);
    }
  }
  console.log('\nProcesses of the last run of each (PSS MiB):');
  for (const name of names) {
    const last = results.filter((r) => r.subject === name && r.processes).at(-1);
    if (!last) continue;
    const shown = [...last.processes].sort((a, b) => a.start - b.start).filter((p) => p.pss >= 1024);
    console.log(`  ${name} (in order of start, those of 1 MiB or more): ${shown.map((p) => `${p.comm} ${fmt(p.pss / 1024, 1)}`).join(', ')}`);
  }
}

// ---- main ----

const net = await FakeInternet.start();
serverKeyHash = execSync(`openssl x509 -in ${path.join(net.dir, 'server.crt')} -pubkey -noout | openssl pkey -pubin -outform der | openssl dgst -sha256 -binary | base64`).toString().trim();
net.route(GAME_HOST, (req, res) => {
  if (req.url.split('?')[0] === LOADED_PATH) {
    res.writeHead(204, { 'Cache-Control': 'no-store' });
    res.end();
    return;
  }
  res.writeHead(200, { 'Content-Type': 'text/html; charset=utf-8', 'Cache-Control': 'no-store' });
  res.end(GAME_PAGE);
});
const sb = await Sandbox.create({ net, windowManager: true });
const results = [];
try {
  console.log(`renderer settings for the WebKit subjects: ${JSON.stringify(renderer)}; chromium ${CHROMIUM_FLAGS.join(' ')}`);
  // One round first that is not counted: the file cache, the accessibility bus and the window manager warm up.
  for (const s of subjects) {
    const r = await runOnce(net, sb, s, 'warmup');
    if (r.error) console.error(`warm-up of ${s.name} failed: ${r.error}`);
  }
  for (let i = 0; i < runs; ++i) {
    // The order turns each round, so that no subject always follows the same one.
    const order = subjects.map((_, k) => subjects[(k + i) % subjects.length]);
    for (const s of order) {
      const r = await runOnce(net, sb, s, i);
      results.push(r);
      console.error(`${i + 1}/${runs} ${s.name}: ${r.error ? `FAILED ${r.error}` : `request ${r.request} ms, loaded ${r.loaded} ms, ${fmt(r.pss, 1)} MiB${r.stages && r.stages['web-process-launch 1'] !== undefined ? `, ${Object.keys(r.stages).filter((k) => k.startsWith('web-process-launch')).length} web process launches` : ''}`}`);
    }
  }
  printTable(results);
} finally {
  await sb.dispose();
  await net.stop();
}
