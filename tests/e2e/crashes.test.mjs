// The player is never stranded by the game's web process: killed, three times in a minute, hung, or hung while
// the window closes, each leaves a way back to the game, and nothing behind.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import { html, waitFor } from './harness/index.mjs';
import { NOTICE_COLOUR, RETRY_COLOUR, fresh, listeningGame, same, session, waitForScreen, working } from './game.mjs';

// The program's web processes: its descendants named by WebKit (the sandbox puts bwrap between them).
function webProcesses(root) {
  const parents = new Map();
  const names = new Map();
  for (const entry of fs.readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const stat = fs.readFileSync(`/proc/${entry}/stat`, 'utf8');
      const close = stat.lastIndexOf(')');
      names.set(Number(entry), stat.slice(stat.indexOf('(') + 1, close));
      parents.set(Number(entry), Number(stat.slice(close + 2).split(' ')[1]));
    } catch {}
  }
  const below = (pid) => {
    for (let p = parents.get(pid); p; p = parents.get(p)) if (p === root) return true;
    return false;
  };
  return [...names].filter(([pid, name]) => name.startsWith('WebKitWebProces') && below(pid)).map(([pid]) => pid);
}
const alive = (pid) => {
  try {
    return fs.readFileSync(`/proc/${pid}/stat`, 'utf8').includes('(WebKitWebProces');
  } catch {
    return false;
  }
};

// Kills the game's web process, the largest (the game holds its ballast), as an out-of-memory killer would.
// Only that one: WebKitGTK 2.50 ends the whole program when a web process that it is still starting (the
// spare it starts after a load) dies before it has reported its pid.
function killGameProcess(app) {
  const rss = (pid) => Number(fs.readFileSync(`/proc/${pid}/status`, 'utf8').match(/^VmRSS:\s+(\d+)/m)?.[1] ?? 0);
  const [largest] = webProcesses(app.pid).map((pid) => [pid, rss(pid)]).sort((a, b) => b[1] - a[1]);
  assert.ok(largest && largest[1] > 64 << 10, `the game's web process holds its ballast: ${largest}`);
  process.kill(largest[0], 'SIGKILL');
}

test('a killed game comes back with no click, its listeners registered again; three kills in a minute show the notice, and Retry brings the game', async (t) => {
  const s = await session({ game: (res) => html(res, listeningGame({ ballast: true })) });
  try {
    const { app, id } = await s.startWindow();
    await s.net.waitForReport(working, 30_000);
    for (const kill of [1, 2]) {
      const back = fresh(s.net.reports, working);
      const killed = Date.now();
      killGameProcess(app);
      await s.net.waitForReport(back, 30_000);
      t.diagnostic(`kill ${kill}: the game worked again ${Date.now() - killed} ms later`);
    }
    const noticeAfter = fresh(s.net.reports, working);
    killGameProcess(app);
    const notice = await waitForScreen(s.sb, id, (p) => same(p.at(20, 20), NOTICE_COLOUR) && p.find(RETRY_COLOUR),
      { what: 'the offline notice after the third kill', timeoutMs: 30_000 });
    assert.equal(s.net.reports.some(noticeAfter), false, 'the notice, not the game, after the third kill');
    const retry = notice.find(RETRY_COLOUR);
    await s.sb.click(retry.x + retry.width / 2, retry.y + retry.height / 2, { window: id });
    await s.net.waitForReport(noticeAfter, 30_000);
    assert.equal(app.running, true);
  } finally {
    await s.dispose();
  }
});

test('a game that hangs is ended once it has not answered for 15 s, and the game comes back', async (t) => {
  let loads = 0;
  const s = await session({ game: (res) => html(res, listeningGame({ hang: ++loads === 1 })) });
  try {
    const { id } = await s.startWindow();
    const hung = await s.net.waitForReport(working, 30_000);
    const back = fresh(s.net.reports, working);
    // The engine finds the process unresponsive once a key goes unanswered (a click alone does not count).
    const clicked = Date.now();
    await s.sb.click(640, 400, { window: id });
    await s.sb.key('x');
    const { data } = await s.net.waitForReport(back, 60_000);
    assert.notEqual(data.instance, hung.data.instance);
    t.diagnostic(`the game worked again ${Date.now() - clicked} ms after the click`);
  } finally {
    await s.dispose();
  }
});

test('closing a window whose game hangs leaves no web process 1 s after the exit', async () => {
  const s = await session({ game: (res) => html(res, listeningGame({ hang: true })) });
  try {
    const { app, id } = await s.startWindow();
    await s.net.waitForReport(working, 30_000);
    const pids = webProcesses(app.pid);
    await s.sb.close(id);
    assert.deepEqual(await app.waitForExit(15_000), { code: 0, signal: null });
    await waitFor(() => !pids.some(alive), {
      timeoutMs: 1_000, message: () => `web processes left: ${pids.filter(alive)}`,
    });
  } finally {
    await s.dispose();
  }
});
