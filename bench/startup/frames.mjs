// What the screen shows in the first seconds after exec, a frame every 100 ms, of a cold start (fresh data and
// cache folders) and of a warm start (a second start on the folders the cold start left when its window was
// closed): the program beside a bare window of the same engine, with the engine's defaults and with the
// program's software-GL settings, against the fake internet's game (a plain page in #2a9d8f). Xvfb keeps its
// screen in a file (-fbdir), so a frame is a copy of that file, taken without a round trip to the X server.
// Every frame is saved as a PNG in the folder --out, with one contact sheet per start and a listing that names
// what covers most of the screen's middle in each frame. A start that does not load the game within 30 s fails
// the run (status 1). Run through frames.sh (a network namespace of its own, root).
import { existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { execFileSync } from 'node:child_process';
import os from 'node:os';
import path from 'node:path';
import { setTimeout as pause } from 'node:timers/promises';
import { fileURLToPath } from 'node:url';
import { parseArgs } from 'node:util';

import { FakeInternet, Sandbox } from '../../tests/e2e/harness/index.mjs';

const REPO = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
const GAME_HOST = 'play.kestrova.com';
const GAME_URL = `https://${GAME_HOST}/`;
const LOADED_PATH = '/__loaded';
const GAME_PAGE = `<!DOCTYPE html><title>Game</title>
<style>html, body { margin: 0; height: 100%; background: #2a9d8f; }</style>
<script>addEventListener('load', () => fetch('${LOADED_PATH}', { cache: 'no-store' }));</script>`;
const SCREEN = { width: 1600, height: 1000 };
const TIMEOUT_MS = 30_000;
// What a frame's middle shows, by its commonest colour.
const NAMES = [
  ['game', [0x2a, 0x9d, 0x8f]],
  ['white (start page or empty view)', [0xff, 0xff, 0xff]],
  ['black', [0, 0, 0]],
  ['the window, no page drawn yet', [0xf6, 0xf5, 0xf4]],
];

const { values: opt } = parseArgs({
  options: {
    program: { type: 'string', multiple: true },
    bare: { type: 'string', default: path.join(REPO, 'build/release/bench/startup/bare_window') },
    only: { type: 'string' },
    runs: { type: 'string', default: '1' },
    every: { type: 'string', default: '100' },
    for: { type: 'string', default: '3000' },
    out: { type: 'string', default: path.join(REPO, 'build/frames') },
  },
});
const programs = (opt.program ?? [path.join(REPO, 'build/release/kestrova')]).map((p) => {
  const at = p.indexOf('=');
  return at > 0 ? { name: p.slice(0, at), command: [path.resolve(p.slice(at + 1)), []] } : { name: 'program', command: [path.resolve(p), []] };
});
const subjects = [
  ...programs,
  { name: 'bare', command: [opt.bare, [GAME_URL]] },
  { name: 'bare-soft', command: [opt.bare, ['--no-acceleration', GAME_URL]], env: { GSK_RENDERER: 'cairo' } },
].filter((s) => !opt.only || opt.only.split(',').includes(s.name));
if (!subjects.length) throw new Error(`no variant named in --only ${opt.only}`);
for (const s of subjects) if (!existsSync(s.command[0])) throw new Error(`${s.name}: nothing at ${s.command[0]}`);
const every = Number(opt.every);
const span = Number(opt.for);
const out = path.resolve(opt.out);

// The mean colour of the middle third of an XWD frame and whether it is plain, through ImageMagick.
function middleColour(xwd) {
  const text = execFileSync('convert', ['xwd:-', '-gravity', 'center', '-crop', '33%x33%+0+0', '+repage', '-scale', '1x1!',
    '-format', '%[fx:int(255*r)] %[fx:int(255*g)] %[fx:int(255*b)]', 'info:-'], { input: xwd }).toString();
  const mean = text.trim().split(' ').map(Number);
  const spread = execFileSync('convert', ['xwd:-', '-gravity', 'center', '-crop', '33%x33%+0+0', '+repage',
    '-format', '%[fx:standard_deviation]', 'info:-'], { input: xwd }).toString();
  return { mean, uniform: Number(spread) < 0.02 };
}

function describe({ mean, uniform }) {
  if (!uniform) return 'mixed (the bare screen, or a window being drawn)';
  for (const [name, rgb] of NAMES) if (rgb.every((v, i) => Math.abs(v - mean[i]) <= 6)) return name;
  return `plain #${mean.map((v) => v.toString(16).padStart(2, '0')).join('')}`;
}

// One start of `subject` on the folders in `home`, in an X server of its own: its frames, then, once the game
// has loaded, its window closed as a player closes it, so that a warm start finds what a closed program leaves.
async function capture(net, subject, kind, run, home) {
  const name = `${subject.name}-${kind}-${run}`;
  const fbdir = mkdtempSync(path.join(os.tmpdir(), 'kestrova-frames-fb-'));
  const sb = await Sandbox.create({ net, windowManager: true, screen: `${SCREEN.width}x${SCREEN.height}`, framebufferDir: fbdir });
  const frames = [];
  let loadedAt;
  try {
    const screen = path.join(fbdir, 'Xvfb_screen0');
    const [file, args] = subject.command;
    const env = {
      HOME: home,
      XDG_DATA_HOME: path.join(home, '.local/share'),
      XDG_CACHE_HOME: path.join(home, '.cache'),
      XDG_CONFIG_HOME: path.join(home, '.config'),
      ...subject.env,
    };
    const seen = net.requests.length;
    const loaded = () => net.requests.slice(seen).find((r) => r.host === GAME_HOST && r.path === LOADED_PATH);
    const t0 = performance.now();
    const wall0 = Date.now();
    const app = sb.spawn(file, args, { env, cwd: home });
    for (let k = 0; k * every <= span; ++k) {
      const wait = t0 + k * every - performance.now();
      if (wait > 0) await pause(wait);
      frames.push({ at: Math.round(performance.now() - t0), xwd: readFileSync(screen) });
    }
    for (const deadline = Date.now() + TIMEOUT_MS; !loaded(); await pause(10)) {
      if (!app.running) throw new Error(`${name}: it ended before the game loaded: ${app.stderr.slice(-2000)}`);
      if (Date.now() > deadline) throw new Error(`${name}: the game did not load within ${TIMEOUT_MS} ms: ${app.stderr.slice(-2000)}`);
    }
    loadedAt = loaded().time - wall0;
    const windows = (await sb.clients()).filter((w) => w.mapped && !w.override_redirect && w.pid === app.pid);
    for (const w of windows) await sb.close(w.id).catch(() => {});
    if (!windows.length) app.kill('SIGTERM');
    await app.waitForExit(15_000).catch(() => console.error(`${name}: it did not end within 15 s of its window's close; killed`));
    app.killGroup('SIGKILL');
    await app.waitForExit(10_000).catch(() => {});
  } finally {
    await sb.dispose();
    rmSync(fbdir, { recursive: true, force: true });
  }
  const thumbs = mkdtempSync(path.join(os.tmpdir(), 'kestrova-frames-thumbs-'));
  const rows = [];
  const sheetParts = [];
  for (const [k, f] of frames.entries()) {
    const png = path.join(out, `${name}-${String(k).padStart(2, '0')}.png`);
    execFileSync('convert', ['xwd:-', png], { input: f.xwd });
    const thumb = path.join(thumbs, `${k}.png`);
    execFileSync('convert', [png, '-resize', '320x200', '-gravity', 'south', '-background', 'white', '-splice', '0x14',
      '-annotate', '+0+1', `${f.at} ms`, thumb]);
    sheetParts.push(thumb);
    rows.push({ at: f.at, what: describe(middleColour(f.xwd)), file: path.basename(png) });
  }
  const sheet = path.join(out, `${name}.png`);
  execFileSync('montage', [...sheetParts, '-tile', '8x', '-geometry', '+2+2', sheet]);
  rmSync(thumbs, { recursive: true, force: true });
  writeFileSync(path.join(out, `${name}.json`), JSON.stringify({ loadedAt, rows }));
  return { name, rows, sheet, loadedAt };
}

// Frames in a row that show the same thing, as spans: "0-2600 ms: ...".
function spans(rows) {
  const list = [];
  for (const r of rows) {
    const last = list.at(-1);
    if (last && last.what === r.what) last.to = r.at;
    else list.push({ from: r.at, to: r.at, what: r.what });
  }
  return list.map((s) => `${s.from}-${s.to} ms: ${s.what}`);
}

mkdirSync(out, { recursive: true });
console.log(`frames in ${out}: <variant>-<cold|warm>-<run>-<frame>.png, a contact sheet <variant>-<cold|warm>-<run>.png per start, listing.txt`);
const net = await FakeInternet.start();
net.route(GAME_HOST, (req, res) => {
  if (req.url.split('?')[0] === LOADED_PATH) {
    res.writeHead(204, { 'Cache-Control': 'no-store' });
    res.end();
    return;
  }
  res.writeHead(200, { 'Content-Type': 'text/html; charset=utf-8', 'Cache-Control': 'no-store' });
  res.end(GAME_PAGE);
});
const homes = mkdtempSync(path.join(os.tmpdir(), 'kestrova-frames-homes-'));
const listing = [];
let status = 0;
try {
  for (let run = 0; run < Number(opt.runs); ++run) {
    // Every variant's cold start, then every variant's warm start on the folders its cold start left.
    for (const kind of ['cold', 'warm']) {
      for (const s of subjects) {
        const home = path.join(homes, `${s.name}-${run}`);
        mkdirSync(home, { recursive: true });
        const { name, rows, sheet, loadedAt } = await capture(net, s, kind, run, home);
        const text = `${name} (sheet ${path.basename(sheet)}; the game loaded at ${loadedAt} ms):\n  ${spans(rows).join('\n  ')}`;
        console.log(text);
        listing.push(text, ...rows.map((r) => `    ${String(r.at).padStart(5)} ms  ${r.file}  ${r.what}`));
      }
    }
  }
} catch (error) {
  console.error(`FAILED: ${error.message}`);
  status = 1;
} finally {
  writeFileSync(path.join(out, 'listing.txt'), `${listing.join('\n')}\n`);
  await net.stop();
  rmSync(homes, { recursive: true, force: true });
}
process.exit(status);
