// Start-up and memory of the program beside a bare window of the same engine (with the engine's defaults, and
// with the software-GL settings the program chooses on a machine without a GPU), Chromium's app mode and GNOME
// Web's web-app mode (WebKitGTK too, on GTK 3), run alternately under the end-to-end harness's fake internet.
// Run as root through startup_bench.sh, which gives it a network namespace of its own; `--help` lists the options.
//
// Two kinds of start, each measured for every variant in every round: a cold start, on fresh data and cache
// folders (HOME and the XDG folders; Chromium's --user-data-dir and GNOME Web's web-app profile lie in them),
// and a warm start, a second start on the folders that the same variant's cold start of that round left when
// its window was closed (a player's usual start). Per start: milliseconds from the spawn until the game host
// sees its first request, until the game page has loaded (it asks for a marker on `load`), and the PSS of the
// whole process tree `--settle` ms after that. A variant that does not reach the game, or that ends before its
// memory is read, fails the benchmark: its cells say so and the script ends with status 1.
import { existsSync, mkdirSync, readdirSync, readFileSync, realpathSync, writeFileSync } from 'node:fs';
import { execSync } from 'node:child_process';
import os from 'node:os';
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
const TIMEOUT_MS = 30_000;

const CHROMIUM_FLAGS = ['--no-sandbox', '--no-first-run', '--disable-background-networking',
  '--disable-component-update', '--disable-sync'];
// GNOME Web runs a web app from a profile folder of its own, named by the app's identifier, which holds the
// app's desktop file and a marker that makes the folder a web app's.
const GNOME_WEB_APP_ID = 'org.gnome.Epiphany.WebApp_kestrovabench';
// The renderer settings given to the WebKit subjects alike: the engine's defaults, or software only.
const RENDERERS = {
  default: {},
  software: { GSK_RENDERER: 'cairo', WEBKIT_DISABLE_DMABUF_RENDERER: '1' },
};
// What the program sets for itself when the display's GL is software.
const SOFTWARE_GL = { GSK_RENDERER: 'cairo' };
const STAGES = ['process-start', 'description-built', 'framework-start', 'window-created', 'web-process-launch 1',
  'start-commit', 'navigation-decision game', 'web-process-launch 2', 'game-request', 'game-commit',
  'window-mapped', 'game-loaded', 'web-process-launch 3', 'hidden-load-committed', 'hidden-load-finished'];
// Mapped files of a GL driver (Mesa's, a vendor's, Chromium's ANGLE and SwiftShader).
const GL_LIBRARY = /(?:\/dri\/[^/]+_dri\.so|libgallium[^/]*\.so|libnvidia-glcore[^/]*|libGLESv2\.so|libvk_swiftshader\.so)$/;
const DEFAULT_SUBJECTS = ['bare', 'bare-soft', 'chromium', 'gnome-web'];

const { values: opt } = parseArgs({
  options: {
    runs: { type: 'string', default: '5' },
    program: { type: 'string', multiple: true },
    env: { type: 'string', multiple: true },
    bare: { type: 'string', default: path.join(REPO, 'build/release/bench/startup/bare_window') },
    'gl-probe': { type: 'string', default: path.join(REPO, 'build/release/bench/startup/gl_probe') },
    stages: { type: 'boolean', default: false },
    trace: { type: 'string', default: path.join(REPO, 'build/release/bench/startup/stage_trace.so') },
    chromium: { type: 'string', default: '/usr/bin/chromium' },
    'chromium-gpu': { type: 'boolean', default: false },
    'gnome-web': { type: 'string', default: '/usr/bin/epiphany-browser' },
    only: { type: 'string' },
    renderer: { type: 'string', default: 'default' },
    settle: { type: 'string', default: '4000' },
    help: { type: 'boolean', default: false },
  },
});
if (opt.help) {
  console.log(`startup_bench.sh [--runs 5] [--program [name=]path ...] [--bare path] [--gl-probe path]
  [--stages [--trace path.so]] [--chromium path] [--chromium-gpu] [--gnome-web path] [--only name,name]
  [--renderer ${Object.keys(RENDERERS).join('|')}] [--settle ms] [--env name:KEY=VALUE ...]
--program may be given several times (variants are named by name=, else "program"); the first is the one
the ratios are taken of. The default is build/release/kestrova. The other variants are ${DEFAULT_SUBJECTS.join(', ')};
--only picks some (bare-app, the bare window with its page on app://localhost/, only runs when named).
Chromium runs with --disable-gpu unless --chromium-gpu. --stages adds the stage tracer (LD_PRELOAD) to the
WebKitGTK 6.0 subjects and a table of their stages. --env name:KEY=VALUE adds a variable to one subject's
environment (LD_PRELOAD is appended to the tracer's), for experiments. Each run is a cold and a warm start.`);
  process.exit(0);
}
const runs = Number(opt.runs);
if (!(runs >= 1)) throw new Error(`--runs wants a count, not ${opt.runs}`);
const settleMs = Number(opt.settle);
const renderer = RENDERERS[opt.renderer];
if (!renderer) throw new Error(`unknown renderer ${opt.renderer}`);
// The tracer also tells what the WebKitGTK 6.0 subjects draw with; it runs in the uncounted warm-up round,
// and in every start with --stages.
if (!existsSync(opt.trace)) throw new Error(`no stage tracer at ${opt.trace} (build target stage_trace)`);
const traceLib = opt.stages ? opt.trace : null;
if (!existsSync(opt['gl-probe'])) throw new Error(`no GL probe at ${opt['gl-probe']} (build target gl_probe)`);
const chromiumFlags = opt['chromium-gpu'] ? CHROMIUM_FLAGS : ['--disable-gpu', ...CHROMIUM_FLAGS];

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

// A web-app profile for GNOME Web in `dir` (made once, kept for the warm start); its arguments.
function gnomeWebApp(dir) {
  const profile = path.join(dir, GNOME_WEB_APP_ID);
  if (!existsSync(profile)) {
    mkdirSync(profile, { recursive: true });
    writeFileSync(path.join(profile, '.app'), '');
    writeFileSync(path.join(profile, `${GNOME_WEB_APP_ID}.desktop`), ['[Desktop Entry]', 'Name=Game', 'Type=Application',
      `Exec=epiphany --application-mode --profile="${profile}" ${GAME_URL}`, `StartupWMClass=${GNOME_WEB_APP_ID}`, ''].join('\n'));
  }
  return ['--application-mode', `--profile=${profile}`, GAME_URL];
}

// `webkit`: WebKitGTK 6.0, which the stage tracer follows; `renderer`: takes the --renderer settings;
// `settings`: what it is given, for the record of what each ran on.
const allSubjects = [
  ...programs.map(({ name, file }) => ({ name, webkit: true, renderer: true, settings: 'its own choice', command: () => [path.resolve(file), []] })),
  { name: 'bare', webkit: true, renderer: true, settings: "the engine's defaults", command: () => [opt.bare, [GAME_URL]] },
  // The program's own choice on a software-GL machine, on a bare window: the program's cost on equal footing.
  { name: 'bare-soft', webkit: true, renderer: true, env: SOFTWARE_GL, settings: 'GSK_RENDERER=cairo, hardware acceleration policy NEVER',
    command: () => [opt.bare, ['--no-acceleration', GAME_URL]] },
  // The same bare window with its page on app://localhost/: what the built-in origin alone costs.
  { name: 'bare-app', webkit: true, renderer: true, settings: "the engine's defaults, page on app://localhost/", command: () => [opt.bare, ['--app-origin', GAME_URL]] },
  { name: 'chromium', webkit: false, renderer: false, settings: chromiumFlags.join(' '),
    command: (dir) => [opt.chromium, [...chromiumFlags, `--user-data-dir=${dir}/chromium`, `--ignore-certificate-errors-spki-list=${serverKeyHash}`, `--app=${GAME_URL}`]] },
  // WebKitGTK 4.1 on GTK 3: the engine's own settings apply, the tracer (built for 6.0) does not.
  { name: 'gnome-web', webkit: false, renderer: true, settings: "web-app mode, the engine's defaults", command: (dir) => [opt['gnome-web'], dir ? gnomeWebApp(dir) : []] },
];
const wanted = opt.only ? opt.only.split(',') : [...programs.map((p) => p.name), ...DEFAULT_SUBJECTS];
for (const name of wanted) if (!allSubjects.some((s) => s.name === name)) throw new Error(`no variant named ${name}`);
const subjects = allSubjects.filter((s) => wanted.includes(s.name));
for (const s of subjects) {
  const [file] = s.command(null);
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

// Whether a web process composites its pages with GL: WebKit runs that on a thread of its own.
function compositesWithGl(pid) {
  try {
    return readdirSync(`/proc/${pid}/task`).some((t) => /Compositor$/.test(readFileSync(`/proc/${pid}/task/${t}/comm`, 'utf8').trim()));
  } catch {
    return false;
  }
}

// A process's PSS and private memory (USS) in KiB, or nulls when they cannot be read. PSS shares a page among
// all its users, other programs on the machine too; USS counts only the pages no other process maps.
function memoryKiB(pid) {
  try {
    const text = readFileSync(`/proc/${pid}/smaps_rollup`, 'utf8');
    const field = (name) => Number(new RegExp(`^${name}:\\s+(\\d+) kB`, 'm').exec(text)?.[1] ?? NaN);
    const pss = field('Pss');
    const uss = field('Private_Clean') + field('Private_Dirty');
    return Number.isNaN(pss) || Number.isNaN(uss) ? { pss: null, uss: null } : { pss, uss };
  } catch {
    return { pss: null, uss: null };
  }
}

// The GL libraries a process has mapped, by file name.
function glLibraries(pid) {
  try {
    const files = readFileSync(`/proc/${pid}/maps`, 'utf8').split('\n').map((line) => line.split(/\s+/).slice(5).join(' '));
    return [...new Set(files.filter((f) => GL_LIBRARY.test(f)).map((f) => path.basename(f)))];
  } catch {
    return [];
  }
}

async function stopTree(app, tree) {
  app.killGroup('SIGKILL');
  for (const p of tree) {
    try {
      process.kill(p.pid, 'SIGKILL');
    } catch {
      // Already gone.
    }
  }
  await app.waitForExit(10_000).catch(() => {});
  await waitFor(() => tree.every((p) => !existsSync(`/proc/${p.pid}`)), { timeoutMs: 10_000, message: 'the tree to end' });
}

// Closes the variant's windows as a player does (the window manager's close), so that the warm start finds
// what a closed program leaves; true when the whole tree then ended by itself.
async function closeAsPlayer(sb, app) {
  const tree = processTree(app.pid);
  const pids = new Set(tree.map((p) => p.pid));
  const windows = (await sb.clients()).filter((w) => w.mapped && !w.override_redirect && pids.has(w.pid));
  if (!windows.length) app.kill('SIGTERM');
  for (const w of windows) await sb.close(w.id).catch(() => {});
  const ended = await waitFor(() => tree.every((p) => !existsSync(`/proc/${p.pid}`)), { timeoutMs: 15_000, message: 'the tree to end on close' })
    .then(() => true, () => false);
  await stopTree(app, processTree(app.pid).concat(tree));
  return ended;
}

// ---- one start ----

// The stages of a traced start, and what its window drew with: `drawing` holds the details of the GTK
// renderer and the shown page's acceleration policy.
function readTrace(file, t0) {
  const stages = {};
  const drawing = { renderer: new Set(), 'acceleration-policy': new Set() };
  if (!existsSync(file)) return { stages, drawing };
  let gameDecided = false;
  for (const line of readFileSync(file, 'utf8').split('\n').filter(Boolean)) {
    const space = line.indexOf(' ');
    const at = Number(line.slice(0, space)) - t0;
    const rest = line.slice(space + 1);
    const [name, detail = ''] = [rest.split(' ')[0], rest.split(' ').slice(1).join(' ')];
    let key = name;
    if (name in drawing) drawing[name].add(detail);
    else if (name === 'web-process-launch') key = `${name} ${detail}`;
    else if (name === 'load-committed') key = detail.startsWith(GAME_URL) ? 'game-commit' : 'start-commit';
    else if (name === 'navigation-decision' && detail.startsWith(GAME_URL) && !gameDecided) {
      key = 'navigation-decision game';
      gameDecided = true;
    }
    if (!(key in stages)) stages[key] = at;
  }
  return { stages, drawing };
}

// One start of `subject` on the folders in `dir`; `kind` is 'cold' (the folders are new) or 'warm'.
async function runOnce(net, sb, subject, dir, kind, trace = traceLib) {
  const home = path.join(dir, 'home');
  mkdirSync(home, { recursive: true });
  const traceFile = path.join(dir, `stages-${kind}.txt`);
  const env = {
    HOME: home,
    XDG_DATA_HOME: path.join(home, '.local/share'),
    XDG_CACHE_HOME: path.join(home, '.cache'),
    XDG_CONFIG_HOME: path.join(home, '.config'),
  };
  const [file, args] = subject.command(dir);
  if (subject.renderer) Object.assign(env, renderer);
  Object.assign(env, subject.env ?? {});
  if (subject.webkit && trace) Object.assign(env, { LD_PRELOAD: trace, STAGE_TRACE_FILE: traceFile, STAGE_TRACE_EXE: realpathSync(file) });
  for (const [key, value] of Object.entries(extraEnv[subject.name] ?? {}))
    env[key] = key === 'LD_PRELOAD' && env.LD_PRELOAD ? `${env.LD_PRELOAD}:${value}` : value;
  const seen = net.requests.length;
  const after = (pred) => () => net.requests.slice(seen).find(pred);
  const t0 = Date.now();
  const app = sb.spawn(file, args, { env, cwd: home });
  const result = { subject: subject.name, kind };
  let exit = null;
  app.exited.then((e) => (exit = e));
  const ended = () => `it ended (${exit?.signal ?? `status ${exit?.code}`})`;
  // The game's request, or an error at once when the variant ends first, or after the time-out.
  const wait = async (pred, what) => {
    const deadline = Date.now() + TIMEOUT_MS;
    for (;;) {
      const found = after(pred)();
      if (found) return found;
      if (!app.running) throw new Error(`${what} never came: ${ended()}`);
      if (Date.now() > deadline) throw new Error(`${what} did not come within ${TIMEOUT_MS} ms`);
      await pause(5);
    }
  };
  try {
    const first = await wait((r) => r.host === GAME_HOST && r.path === '/', 'the game host\'s first request');
    const loaded = await wait((r) => r.host === GAME_HOST && r.path === LOADED_PATH, 'the game page\'s load');
    result.request = first.time - t0;
    result.loaded = loaded.time - t0;
    await pause(settleMs);
    if (!app.running) throw new Error(`${ended()} within ${settleMs} ms of the game's load, before its memory was read`);
    const tree = processTree(app.pid).map((p) => ({ ...p, ...memoryKiB(p.pid), gl: glLibraries(p.pid), compositor: compositesWithGl(p.pid) }));
    const unread = tree.filter((p) => p.pss === null && existsSync(`/proc/${p.pid}`));
    if (!tree.length || tree[0].pss === null || unread.length) throw new Error(`the PSS of ${unread.map((p) => p.comm).join(', ') || 'its process'} could not be read`);
    result.pss = tree.reduce((sum, p) => sum + (p.pss ?? 0), 0) / 1024;
    result.uss = tree.reduce((sum, p) => sum + (p.uss ?? 0), 0) / 1024;
    result.count = tree.length;
    result.processes = tree;
    const { stages, drawing } = readTrace(traceFile, t0);
    result.stages = { ...stages, 'game-request': result.request, 'game-loaded': result.loaded };
    if (trace && subject.webkit) result.drawing = drawing;
    result.closed = await closeAsPlayer(sb, app);
  } catch (error) {
    result.error = `${error.message}\n${app.stderr.slice(-2000)}`;
    await stopTree(app, processTree(app.pid)).catch(() => {});
  }
  return result;
}

// ---- the tables ----

const median = (list) => {
  const sorted = list.filter((v) => typeof v === 'number').sort((a, b) => a - b);
  if (!sorted.length) return null;
  const mid = sorted.length >> 1;
  return sorted.length % 2 ? sorted[mid] : (sorted[mid - 1] + sorted[mid]) / 2;
};
const fmt = (v, digits = 0) => (v === null || v === undefined ? '-' : v.toFixed(digits));

function printTable(results, kind) {
  const names = subjects.map((s) => s.name);
  const of = (name) => results.filter((r) => r.subject === name && r.kind === kind);
  const failed = (name) => of(name).filter((r) => r.error).length;
  // A variant with a failed start has no median: a figure of the starts that worked would flatter it.
  const med = (name, key) => (failed(name) ? null : median(of(name).map((r) => r[key])));
  const rows = [
    ['first request to the game host (ms)', 'request', 0],
    ['game page loaded (ms)', 'loaded', 0],
    [`PSS of the process tree ${settleMs / 1000} s after load (MiB)`, 'pss', 1],
    ['private memory (USS) of the tree then (MiB)', 'uss', 1],
    ['processes in the tree then', 'count', 0],
  ];
  const ratioCols = [];
  for (const p of programs) if (names.includes(p.name)) for (const other of names) if (!programs.some((q) => q.name === other)) ratioCols.push([p.name, other]);
  const title = kind === 'cold' ? 'Cold start (fresh data and cache folders)' : 'Warm start (the folders of a closed first start)';
  const header = [`${title}, median of ${runs}`, ...names, ...ratioCols.map(([a, b]) => `${a}/${b}`)];
  console.log(`\n| ${header.join(' | ')} |\n|${header.map(() => '---').join('|')}|`);
  for (const [label, key, digits] of rows) {
    const cells = names.map((n) => (failed(n) ? `FAILED ${failed(n)}/${of(n).length}` : fmt(med(n, key), digits)));
    const ratios = ratioCols.map(([a, b]) => {
      const x = med(a, key);
      const y = med(b, key);
      return x && y ? (x / y).toFixed(2) : '-';
    });
    console.log(`| ${label} | ${[...cells, ...ratios].join(' | ')} |`);
  }
  // The spread, for judging the medians on a busy machine.
  const range = (n, key) => {
    const v = of(n).filter((r) => !r.error).map((r) => r[key]).sort((a, b) => a - b);
    return v.length ? `${n} ${v[0]}-${v.at(-1)}` : `${n} -`;
  };
  console.log(`first request, fastest-slowest (ms): ${names.map((n) => range(n, 'request')).join(', ')}`);
  const webkit = subjects.filter((s) => s.webkit).map((s) => s.name);
  if (traceLib && webkit.length) {
    console.log(`\nStages of the ${kind} starts, ms after the spawn (median):\n| stage | ${webkit.join(' | ')} |\n|---|${webkit.map(() => '---').join('|')}|`);
    for (const stage of STAGES) {
      const cells = webkit.map((n) => fmt(median(of(n).filter((r) => r.stages).map((r) => r.stages[stage]))));
      console.log(`| ${stage} | ${cells.join(' | ')} |`);
    }
  }
}

// What each variant ran on, from its starts: the GTK renderer and the page's acceleration policy that the
// tracer saw (WebKitGTK 6.0 subjects, warm-up round), which web processes composited with GL, and which of
// its processes had a GL driver mapped (mapped is not drawing: GTK and WebKit open the display's GL anyway).
function printRanOn(results, probe) {
  console.log(`What each ran on (GL of the display, gl_probe: ${probe}):`);
  for (const s of subjects) {
    const mine = results.filter((r) => r.subject === s.name && r.processes);
    const last = mine.at(-1);
    const parts = [s.settings];
    const drawn = mine.filter((r) => r.drawing);
    if (drawn.length) {
      const all = (key) => [...new Set(drawn.flatMap((r) => [...r.drawing[key]]))].join('/') || 'not seen';
      parts.push(`GTK renderer ${all('renderer')}, page acceleration ${all('acceleration-policy')}`);
    }
    if (last) {
      const web = last.processes.filter((p) => p.comm.startsWith('WebKitWebProces'));
      if (web.length) parts.push(`web processes compositing with GL ${web.filter((p) => p.compositor).length} of ${web.length}`);
      const using = last.processes.filter((p) => p.gl.length);
      parts.push(using.length
        ? `GL driver mapped in ${[...new Set(using.map((p) => p.comm))].join(', ')} (${[...new Set(using.flatMap((p) => p.gl))].join(', ')})`
        : 'no GL driver mapped in any process');
    } else {
      parts.push('no start to read');
    }
    console.log(`  ${s.name}: ${parts.join('; ')}`);
  }
  console.log('Processes of the last warm start of each (PSS MiB, in order of start, those of 1 MiB or more):');
  for (const s of subjects) {
    const last = results.filter((r) => r.subject === s.name && r.kind === 'warm' && r.processes).at(-1);
    if (!last) continue;
    const shown = [...last.processes].sort((a, b) => a.start - b.start).filter((p) => p.pss >= 1024);
    console.log(`  ${s.name}: ${shown.map((p) => `${p.comm} ${fmt(p.pss / 1024, 1)}`).join(', ')}`);
  }
  const unclosed = results.filter((r) => r.closed === false);
  if (unclosed.length) console.log(`Starts whose tree did not end within 15 s of the window's close (then killed): ${unclosed.map((r) => `${r.subject} ${r.kind}`).join(', ')}`);
}

function describeMachine() {
  const allowed = /^Cpus_allowed_list:\s*(.*)$/m.exec(readFileSync('/proc/self/status', 'utf8'))?.[1] ?? '?';
  const cores = allowed.split(',').reduce((n, part) => {
    const [a, b = a] = part.split('-').map(Number);
    return n + b - a + 1;
  }, 0);
  return `${cores} of ${os.cpus().length} cores (CPUs ${allowed}), load average ${os.loadavg().map((v) => v.toFixed(2)).join(' ')}`;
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
let status = 0;
try {
  const probe = await sb.exec(opt['gl-probe'], [], { timeoutMs: TIMEOUT_MS });
  const probeText = probe.code === 0 ? probe.stdout.trim() : `none (${probe.stderr.trim().split('\n').at(-1)})`;
  console.log(`start-up benchmark: ${describeMachine()}`);
  for (const p of programs) console.log(`  ${p.name}: ${realpathSync(p.file)}`);
  console.log(`  renderer settings for the WebKit subjects: ${JSON.stringify(renderer)}; GL of the display: ${probeText}`);
  const round = async (label, order, trace = traceLib) => {
    // Each variant's folders: the cold start makes them, the warm start of the same round reuses them.
    const dirs = new Map(order.map((s) => [s.name, path.join(sb.dir, 'runs', `${s.name}-${label}`)]));
    const cold = new Map();
    const out = [];
    for (const s of order) {
      const r = await runOnce(net, sb, s, dirs.get(s.name), 'cold', trace);
      cold.set(s.name, r);
      out.push(r);
    }
    for (const s of order) {
      const r = cold.get(s.name).error
        ? { subject: s.name, kind: 'warm', error: 'its cold start, whose folders it would use, failed' }
        : await runOnce(net, sb, s, dirs.get(s.name), 'warm', trace);
      out.push(r);
    }
    return out;
  };
  // One round first that is not counted: the file cache, the accessibility bus and the window manager warm up.
  // A variant that cannot reach the game there ends the benchmark at once.
  const warmup = await round('warmup', subjects, opt.trace);
  for (const r of warmup) if (r.error) throw new Error(`the warm-up ${r.kind} start of ${r.subject} failed: ${r.error}`);
  // The software-GL yardstick is only one if it drew as the program would on software GL.
  for (const r of warmup.filter((w) => w.subject === 'bare-soft')) {
    const drew = `${[...r.drawing.renderer].join('/')} ${[...r.drawing['acceleration-policy']].join('/')}`;
    if (drew !== 'GskCairoRenderer never') throw new Error(`bare-soft drew with ${drew}, not GskCairoRenderer never`);
  }
  for (let i = 0; i < runs; ++i) {
    // The order turns each round, so that no subject always follows the same one.
    const order = subjects.map((_, k) => subjects[(k + i) % subjects.length]);
    for (const r of await round(String(i), order)) {
      results.push(r);
      console.error(`${i + 1}/${runs} ${r.subject} ${r.kind}: ${r.error ? `FAILED ${r.error}` : `request ${r.request} ms, loaded ${r.loaded} ms, PSS ${fmt(r.pss, 1)} MiB, USS ${fmt(r.uss, 1)} MiB, ${r.count} processes${r.stages?.['web-process-launch 1'] !== undefined ? `, ${Object.keys(r.stages).filter((k) => k.startsWith('web-process-launch')).length} web process launches` : ''}`}`);
    }
  }
  printRanOn([...warmup, ...results], probeText);
  printTable(results, 'cold');
  printTable(results, 'warm');
  console.log(`\nafter: ${describeMachine()}`);
  const failed = results.filter((r) => r.error);
  if (failed.length) {
    console.log(`\nFAILED: ${failed.length} of ${results.length} starts did not reach the game or could not be measured: ${failed.map((r) => `${r.subject} ${r.kind}`).join(', ')}`);
    status = 1;
  }
} catch (error) {
  console.error(`FAILED: ${error.message}`);
  status = 1;
} finally {
  await sb.dispose();
  await net.stop();
}
process.exit(status);
