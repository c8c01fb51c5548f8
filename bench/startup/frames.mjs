// What the screen shows in the first seconds after exec, a frame every 100 ms: the program beside a bare
// window of the same engine, against the fake internet's game (a plain page in #2a9d8f). Xvfb keeps its
// screen in a file (-fbdir), so a frame is a copy of that file, taken without a round trip to the X server.
// Each frame is named by what covers most of the screen's middle, and all frames of a run are saved as one
// contact sheet. Run through frames.sh (a network namespace of its own, root).
import { existsSync, mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { execFileSync } from 'node:child_process';
import path from 'node:path';
import { setTimeout as pause } from 'node:timers/promises';
import { fileURLToPath } from 'node:url';
import { parseArgs } from 'node:util';

import { FakeInternet, Sandbox } from '../../tests/e2e/harness/index.mjs';

const REPO = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
const GAME_HOST = 'play.kestrova.com';
const GAME_URL = `https://${GAME_HOST}/`;
const GAME_PAGE = `<!DOCTYPE html><title>Game</title>
<style>html, body { margin: 0; height: 100%; background: #2a9d8f; }</style>`;
const SCREEN = { width: 1600, height: 1000 };
// What a frame's middle shows, by its commonest colour.
const NAMES = [
  ['game', [0x2a, 0x9d, 0x8f]],
  ['white (start page or empty view)', [0xff, 0xff, 0xff]],
  ['black', [0, 0, 0]],
];

const { values: opt } = parseArgs({
  options: {
    program: { type: 'string', multiple: true },
    bare: { type: 'string', default: path.join(REPO, 'build/release/bench/startup/bare_window') },
    runs: { type: 'string', default: '3' },
    every: { type: 'string', default: '100' },
    for: { type: 'string', default: '3000' },
    out: { type: 'string', default: path.join(REPO, 'build/frames') },
  },
});
const programs = (opt.program ?? [path.join(REPO, 'build/release/kestrova')]).map((p) => {
  const at = p.indexOf('=');
  return at > 0 ? { name: p.slice(0, at), command: [path.resolve(p.slice(at + 1)), []] } : { name: 'program', command: [path.resolve(p), []] };
});
const subjects = [...programs, { name: 'bare', command: [opt.bare, [GAME_URL]] }];
for (const s of subjects) if (!existsSync(s.command[0])) throw new Error(`${s.name}: nothing at ${s.command[0]}`);
const every = Number(opt.every);
const span = Number(opt.for);

// The commonest colour of the middle third of an XWD frame, through ImageMagick.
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

async function capture(net, subject, run) {
  const fbdir = path.join(opt.out, `${subject.name}-${run}-fb`);
  mkdirSync(fbdir, { recursive: true });
  const sb = await Sandbox.create({ net, windowManager: true, screen: `${SCREEN.width}x${SCREEN.height}`, framebufferDir: fbdir });
  const frames = [];
  try {
    const screen = path.join(fbdir, 'Xvfb_screen0');
    const [file, args] = subject.command;
    const t0 = performance.now();
    const app = sb.spawn(file, args);
    for (let k = 0; k * every <= span; ++k) {
      const due = t0 + k * every;
      const wait = due - performance.now();
      if (wait > 0) await pause(wait);
      frames.push({ at: Math.round(performance.now() - t0), xwd: readFileSync(screen) });
    }
    if (!app.running) throw new Error(`${subject.name} ended within ${span} ms: ${app.stderr.slice(-2000)}`);
    app.killGroup('SIGKILL');
    await app.waitForExit(10_000).catch(() => {});
  } finally {
    await sb.dispose();
  }
  const pngs = [];
  const rows = [];
  for (const [k, f] of frames.entries()) {
    const png = path.join(opt.out, `${subject.name}-${run}-${String(k).padStart(2, '0')}.png`);
    execFileSync('convert', ['xwd:-', '-resize', '320x200', '-gravity', 'south', '-background', 'white', '-splice', '0x14',
      '-annotate', '+0+1', `${f.at} ms`, png], { input: f.xwd });
    pngs.push(png);
    rows.push({ at: f.at, what: describe(middleColour(f.xwd)) });
  }
  const sheet = path.join(opt.out, `${subject.name}-${run}.png`);
  execFileSync('montage', [...pngs, '-tile', '8x', '-geometry', '+2+2', sheet]);
  return { rows, sheet };
}

// Frames in a row that show the same thing, as spans: "0-2600 ms: ...".
function spans(rows) {
  const out = [];
  for (const r of rows) {
    const last = out.at(-1);
    if (last && last.what === r.what) last.to = r.at;
    else out.push({ from: r.at, to: r.at, what: r.what });
  }
  return out.map((s) => `${s.from}-${s.to} ms: ${s.what}`);
}

mkdirSync(opt.out, { recursive: true });
const net = await FakeInternet.start();
net.route(GAME_HOST, (req, res) => {
  res.writeHead(200, { 'Content-Type': 'text/html; charset=utf-8', 'Cache-Control': 'no-store' });
  res.end(GAME_PAGE);
});
try {
  const runs = Number(opt.runs);
  for (let run = 0; run < runs; ++run) {
    for (const s of subjects) {
      const { rows, sheet } = await capture(net, s, run);
      console.log(`${s.name}, run ${run + 1} (${sheet}):\n  ${spans(rows).join('\n  ')}`);
      writeFileSync(sheet.replace(/\.png$/, '.json'), JSON.stringify(rows));
    }
  }
} finally {
  await net.stop();
}
