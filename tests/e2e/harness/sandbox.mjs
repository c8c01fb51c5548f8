// A desktop session for one end-to-end test: its own X server (and optionally a window manager and a
// session bus), fresh per-user folders, a desktop handler for web and mail links that records what it is
// asked to open, and a way to run the real program inside a mount namespace where the fake internet's hosts
// file and CA bundle replace the system ones.

import { execFile, spawn } from 'node:child_process';
import { existsSync, readdirSync, readFileSync, rmSync, statSync } from 'node:fs';
import { chmod, mkdir, mkdtemp, readFile, rm, writeFile } from 'node:fs/promises';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { promisify } from 'node:util';

import { SYSTEM_CA_BUNDLE } from './fake_internet.mjs';
import { readPixels } from './pixels.mjs';
import { DEFAULT_TIMEOUT_MS, waitFor, withTimeout } from './wait.mjs';

const run = promisify(execFile);

const HARNESS_DIR = path.dirname(fileURLToPath(import.meta.url));
const REPO_DIR = path.resolve(HARNESS_DIR, '../../..');

export const HANDLER_DESKTOP_ID = 'kestrova-e2e-browser.desktop';
export const HANDLED_SCHEMES = Object.freeze(['http', 'https', 'mailto']);
const SYSTEM_PATH = '/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin';
const KILL_GRACE_MS = 3000;
// The window manager's settings as packaged.
const OPENBOX_SETTINGS = '/etc/xdg/openbox/rc.xml';

// Bits of WM_SIZE_HINTS.flags (ICCCM 4.1.2.3).
const SIZE_HINT_FLAGS = { minSize: 1 << 4, maxSize: 1 << 5, resizeInc: 1 << 6, aspect: 1 << 7, baseSize: 1 << 8 };

/** The X helper built from tests/e2e/tools: from CTest's environment, else the newest one in build/. */
export function findXTool() {
    const fromEnv = process.env.KESTROVA_E2E_X_TOOL;
    if (fromEnv) {
        return fromEnv;
    }
    const buildDir = path.join(REPO_DIR, 'build');
    const candidates = existsSync(buildDir)
        ? readdirSync(buildDir)
              .map((preset) => path.join(buildDir, preset, 'tests/e2e/tools/e2e_x_tool'))
              .filter((file) => existsSync(file))
              .sort((a, b) => statSync(b).mtimeMs - statSync(a).mtimeMs)
        : [];
    if (!candidates.length) {
        throw new Error('e2e_x_tool is not built: run `cmake --build --preset dev --target e2e_x_tool` first');
    }
    return candidates[0];
}

/** The program under test: KESTROVA_BIN (CTest sets it), else the dev build. */
export function kestrovaBinary() {
    const binary = process.env.KESTROVA_BIN || path.join(REPO_DIR, 'build/dev/kestrova');
    if (!existsSync(binary)) {
        throw new Error(`the program is not built at ${binary}; build it or set KESTROVA_BIN`);
    }
    return binary;
}

function recorderSource(log) {
    // The handler's argv without the interpreter and the script, as one JSON line; a single append of a
    // short line keeps lines whole even when two launches overlap.
    return [
        `#!${process.execPath}`,
        "'use strict';",
        `require('node:fs').appendFileSync(${JSON.stringify(log)}, JSON.stringify(process.argv.slice(2)) + '\\n');`,
        '',
    ].join('\n');
}

function desktopEntry(recorder) {
    return [
        '[Desktop Entry]',
        'Type=Application',
        'Name=Test Browser',
        `Exec="${recorder}" %u`,
        `MimeType=${HANDLED_SCHEMES.map((s) => `x-scheme-handler/${s}`).join(';')};`,
        'NoDisplay=true',
        '',
    ].join('\n');
}

function mimeApps() {
    const lines = HANDLED_SCHEMES.map((s) => `x-scheme-handler/${s}=${HANDLER_DESKTOP_ID}`);
    return ['[Default Applications]', ...lines, '', '[Added Associations]', ...lines.map((l) => `${l};`), ''].join(
        '\n',
    );
}

/** A process started with `spawn`, collecting its output. */
class SandboxProcess {
    stdout = '';
    stderr = '';
    /** Resolves with `{ code, signal }` when the process has exited. */
    exited;
    #child;
    #done = false;

    constructor(child) {
        this.#child = child;
        child.stdout.setEncoding('utf8').on('data', (text) => (this.stdout += text));
        child.stderr.setEncoding('utf8').on('data', (text) => (this.stderr += text));
        this.exited = new Promise((resolve) => {
            child.on('error', (error) => {
                this.stderr += `spawn failed: ${error.message}\n`;
                this.#done = true;
                resolve({ code: null, signal: null, error });
            });
            child.on('close', (code, signal) => {
                this.#done = true;
                resolve({ code, signal });
            });
        });
    }

    get pid() {
        return this.#child.pid;
    }

    get running() {
        return !this.#done;
    }

    /** Sends `signal` to the process itself. */
    kill(signal = 'SIGTERM') {
        if (!this.#done) {
            this.#child.kill(signal);
        }
    }

    /** Sends `signal` to the process and everything it started (its own process group). */
    killGroup(signal = 'SIGKILL') {
        if (this.#child.pid === undefined) {
            return;
        }
        try {
            process.kill(-this.#child.pid, signal);
        } catch {
            // The group is gone already.
        }
    }

    /** Waits for the exit, with a deadline. */
    waitForExit(timeoutMs = DEFAULT_TIMEOUT_MS) {
        return withTimeout(this.exited, timeoutMs, `process ${this.pid} to exit`);
    }
}

export class Sandbox {
    /** The sandbox's temporary folder. */
    dir;
    /** `HOME` and the XDG folders the programs get. */
    home;
    dataHome;
    cacheHome;
    configHome;
    runtimeDir;
    /** The X display, like ":5". */
    display;
    /** The session bus address, when there is one. */
    busAddress;
    scale;

    #net;
    #xTool;
    #openedLog;
    #services = [];
    #processes = [];
    // A test process that dies before dispose() still takes its X server and programs with it.
    #onExit = () => {
        this.#killAll('SIGKILL');
        if (process.env.KEEP_E2E !== '1') {
            rmSync(this.dir, { recursive: true, force: true });
        }
    };

    constructor(dir, net, scale) {
        this.dir = dir;
        this.#net = net;
        this.scale = scale;
        this.home = path.join(dir, 'home');
        this.dataHome = path.join(this.home, '.local/share');
        this.cacheHome = path.join(this.home, '.cache');
        this.configHome = path.join(this.home, '.config');
        this.runtimeDir = path.join(dir, 'runtime');
        this.#openedLog = path.join(dir, 'opened.jsonl');
    }

    /**
     * Starts Xvfb, a private session bus (unless `sessionBus: false`) and, with `windowManager`, openbox, and
     * prepares the folders and the desktop handler. `net` is the FakeInternet whose hosts file and CA bundle
     * programs see. Without a session bus GTK warns on stderr that it cannot reach one; with it, the first
     * GTK window costs about two seconds more (the accessibility bus starts on demand). With `framebufferDir`,
     * Xvfb keeps its screen in that folder as the XWD file `Xvfb_screen0`, which can be copied at any moment.
     */
    static async create({
        net,
        scale = 1,
        windowManager = false,
        screen = '3000x2000',
        sessionBus = true,
        xTool = findXTool(),
        framebufferDir,
    } = {}) {
        if (!net) {
            throw new Error('Sandbox.create needs the FakeInternet as `net`');
        }
        if (!existsSync(SYSTEM_CA_BUNDLE)) {
            throw new Error(`${SYSTEM_CA_BUNDLE} is missing (package ca-certificates); there is nothing to mount over`);
        }
        const dir = await mkdtemp(path.join(os.tmpdir(), 'kestrova-e2e-'));
        const sb = new Sandbox(dir, net, scale);
        sb.#xTool = xTool;
        process.on('exit', sb.#onExit);
        try {
            await sb.#prepareFolders();
            await sb.#startX(screen, framebufferDir);
            if (sessionBus) {
                await sb.#startBus();
            }
            if (windowManager) {
                await sb.#startWindowManager();
            }
        } catch (error) {
            await sb.dispose();
            throw error;
        }
        return sb;
    }

    /** The environment of a plain desktop session, with this sandbox's folders and display. */
    environment({ display = true, env = {} } = {}) {
        const user = os.userInfo().username;
        const result = {
            PATH: SYSTEM_PATH,
            HOME: this.home,
            USER: user,
            LOGNAME: user,
            SHELL: '/bin/sh',
            LANG: 'C.UTF-8',
            XDG_DATA_HOME: this.dataHome,
            XDG_CACHE_HOME: this.cacheHome,
            XDG_CONFIG_HOME: this.configHome,
            XDG_RUNTIME_DIR: this.runtimeDir,
        };
        if (display) {
            result.DISPLAY = this.display;
            result.XDG_SESSION_TYPE = 'x11';
        }
        if (this.busAddress) {
            result.DBUS_SESSION_BUS_ADDRESS = this.busAddress;
        }
        if (this.scale !== 1) {
            result.GDK_SCALE = String(this.scale);
        }
        // A sanitizer build's settings reach the program it runs.
        for (const key of ['ASAN_OPTIONS', 'UBSAN_OPTIONS', 'LSAN_OPTIONS']) {
            if (process.env[key] !== undefined) result[key] = process.env[key];
        }
        for (const [key, value] of Object.entries(env)) {
            if (value === undefined || value === null) {
                delete result[key];
            } else {
                result[key] = String(value);
            }
        }
        return result;
    }

    /**
     * Runs `binary` with `args` in its own mount namespace where /etc/hosts and the system CA bundle are the
     * fake internet's, with the session environment (see `environment`). `display: false` runs it without
     * DISPLAY (and without WAYLAND_DISPLAY, which is never passed). The process leads its own process group.
     */
    spawn(binary, args = [], options = {}) {
        if (!Array.isArray(args)) {
            options = args;
            args = [];
        }
        if (!binary) {
            throw new Error('spawn needs a binary (is KESTROVA_BIN set? see kestrovaBinary())');
        }
        const { env = {}, display = true, cwd = this.home } = options;
        const mountAndRun =
            'hosts=$1; bundle=$2; shift 2; ' +
            `mount -n --bind "$hosts" /etc/hosts && mount -n --bind "$bundle" ${SYSTEM_CA_BUNDLE} && exec "$@"`;
        const child = spawn(
            'unshare',
            [
                '--mount',
                '--propagation',
                'private',
                '/bin/sh',
                '-c',
                mountAndRun,
                'sh',
                this.#net.hostsFile,
                this.#net.caBundleFile,
                binary,
                ...args,
            ],
            { env: this.environment({ display, env }), cwd, stdio: ['ignore', 'pipe', 'pipe'], detached: true },
        );
        const proc = new SandboxProcess(child);
        this.#processes.push(proc);
        return proc;
    }

    /** Runs a short command in the sandbox and resolves with `{ code, signal, stdout, stderr }`. */
    async exec(binary, args = [], options = {}) {
        const proc = this.spawn(binary, args, options);
        const { code, signal } = await proc.waitForExit(options.timeoutMs ?? DEFAULT_TIMEOUT_MS);
        return { code, signal, stdout: proc.stdout, stderr: proc.stderr };
    }

    // ---- the desktop handler ----

    /** Every launch of the desktop handler so far, each as its argument list. */
    opened() {
        if (!existsSync(this.#openedLog)) {
            return [];
        }
        return readFileSync(this.#openedLog, 'utf8')
            .split('\n')
            .filter(Boolean)
            .map((line) => JSON.parse(line));
    }

    /** Waits until the handler was launched at least `n` times and resolves with all launches. */
    waitForOpened(n = 1, timeoutMs = DEFAULT_TIMEOUT_MS) {
        return waitFor(() => (this.opened().length >= n ? this.opened() : null), {
            timeoutMs,
            message: () => `${n} launch(es) of the desktop handler; seen ${JSON.stringify(this.opened())}`,
        });
    }

    // ---- X windows ----

    async #x(args) {
        const { stdout } = await run(this.#xTool, args.map(String), {
            env: { DISPLAY: this.display },
            maxBuffer: 1 << 28,
        });
        return JSON.parse(stdout);
    }

    async #xdotool(args) {
        await run('xdotool', args.map(String), { env: { DISPLAY: this.display } });
    }

    /**
     * Top-level client windows (under a window manager the client inside the frame), in stacking order:
     * `{ id, frame, pid, name, instance, class, x, y, width, height, mapped, override_redirect }`.
     */
    clients() {
        return this.#x(['clients']);
    }

    /** Ids of the mapped client windows whose name equals `name` (or matches a RegExp), optionally of `pid`. */
    async windows(name, { pid, mapped = true } = {}) {
        const list = await this.clients();
        return list
            .filter((w) => !w.override_redirect && (!mapped || w.mapped))
            .filter((w) => name === undefined || (name instanceof RegExp ? name.test(w.name ?? '') : w.name === name))
            .filter((w) => pid === undefined || w.pid === pid)
            .map((w) => w.id);
    }

    /** Waits for a mapped client window named `name` (of `pid`, if given) and resolves with its id. */
    async waitForWindow({ name, pid, timeoutMs = DEFAULT_TIMEOUT_MS } = {}) {
        let seen = [];
        return waitFor(
            async () => {
                seen = await this.clients();
                return (await this.windows(name, { pid }))[0];
            },
            {
                timeoutMs,
                message: () =>
                    `a window${name === undefined ? '' : ` named ${name}`}${pid ? ` of pid ${pid}` : ''}; windows: ` +
                    JSON.stringify(seen.map((w) => ({ name: w.name, pid: w.pid, mapped: w.mapped }))),
            },
        );
    }

    /** Waits until no mapped client window is `id` any more. */
    waitForWindowGone(id, timeoutMs = DEFAULT_TIMEOUT_MS) {
        return waitFor(async () => !(await this.windows()).includes(id), {
            timeoutMs,
            message: `window ${id} to go away`,
        });
    }

    /** The client area of window `id` in root coordinates: `{ x, y, width, height }`. */
    async geometry(id) {
        const { x, y, width, height } = await this.#x(['info', id]);
        return { x, y, width, height };
    }

    /** Polls the geometry of `id` until `pred(geometry)` holds and resolves with that geometry. */
    waitForGeometry(id, pred, timeoutMs = DEFAULT_TIMEOUT_MS) {
        let last;
        return waitFor(
            async () => {
                last = await this.geometry(id);
                return pred(last) ? last : null;
            },
            { timeoutMs, message: () => `a geometry of window ${id} as wanted; last ${JSON.stringify(last)}` },
        );
    }

    /** The window's `_NET_WM_NAME` (UTF-8), or null. */
    async title(id) {
        const p = await this.property(id, '_NET_WM_NAME');
        return p ? p.value : null;
    }

    /**
     * A property of window `id` (or 'root') as `{ type, format, value }`: text as a string, atoms as names,
     * numbers (CARDINAL, WINDOW, ...) as an array of unsigned 32-bit values; null when the window has none.
     */
    property(id, name) {
        return this.#x(['prop', id, name]);
    }

    /** `_NET_WM_ICON` as a list of `{ width, height, argb }` (argb: Uint32Array, rows top to bottom). */
    async icons(id) {
        const p = await this.property(id, '_NET_WM_ICON');
        const icons = [];
        const values = p?.value ?? [];
        for (let i = 0; i + 2 <= values.length; ) {
            const [width, height] = [values[i], values[i + 1]];
            const argb = Uint32Array.from(values.slice(i + 2, i + 2 + width * height));
            if (argb.length !== width * height) {
                throw new Error(`_NET_WM_ICON is truncated at ${width}x${height}`);
            }
            icons.push({ width, height, argb });
            i += 2 + width * height;
        }
        return icons;
    }

    /** `WM_NORMAL_HINTS`: `{ minWidth, minHeight, maxWidth, maxHeight, baseWidth, baseHeight }` (null if unset). */
    async normalHints(id) {
        const p = await this.property(id, 'WM_NORMAL_HINTS');
        if (!p) {
            return null;
        }
        const v = p.value;
        const has = (flag) => (v[0] & flag) !== 0;
        return {
            flags: v[0],
            minWidth: has(SIZE_HINT_FLAGS.minSize) ? v[5] : null,
            minHeight: has(SIZE_HINT_FLAGS.minSize) ? v[6] : null,
            maxWidth: has(SIZE_HINT_FLAGS.maxSize) ? v[7] : null,
            maxHeight: has(SIZE_HINT_FLAGS.maxSize) ? v[8] : null,
            baseWidth: has(SIZE_HINT_FLAGS.baseSize) ? v[15] : null,
            baseHeight: has(SIZE_HINT_FLAGS.baseSize) ? v[16] : null,
        };
    }

    /** `_NET_WM_STATE` atom names, like `_NET_WM_STATE_MAXIMIZED_VERT` (set by the window manager). */
    async wmState(id) {
        const p = await this.property(id, '_NET_WM_STATE');
        return p ? p.value : [];
    }

    /** Waits until `_NET_WM_STATE` holds every atom in `atoms` and resolves with the whole state. */
    waitForWmState(id, atoms, timeoutMs = DEFAULT_TIMEOUT_MS) {
        let last = [];
        return waitFor(
            async () => {
                last = await this.wmState(id);
                return atoms.every((a) => last.includes(a)) ? last : null;
            },
            { timeoutMs, message: () => `${atoms.join(', ')} on window ${id}; state ${JSON.stringify(last)}` },
        );
    }

    /** Asks the window to close the way a window manager's close button does (WM_DELETE_WINDOW). */
    async close(id) {
        await this.#x(['close', id]);
    }

    /** Asks the window manager to maximize the window (needs `windowManager`). */
    async maximize(id) {
        await this.#x(['state', id, 'add', '_NET_WM_STATE_MAXIMIZED_VERT', '_NET_WM_STATE_MAXIMIZED_HORZ']);
    }

    async unmaximize(id) {
        await this.#x(['state', id, 'remove', '_NET_WM_STATE_MAXIMIZED_VERT', '_NET_WM_STATE_MAXIMIZED_HORZ']);
    }

    /** Asks the window manager to minimize (iconify) the window, as its minimize button does. */
    async minimize(id) {
        await this.#xdotool(['windowminimize', id]);
    }

    /** Asks the window manager to make the window full-screen, or not (needs `windowManager`). */
    async fullscreen(id, on = true) {
        await this.#x(['state', id, on ? 'add' : 'remove', '_NET_WM_STATE_FULLSCREEN']);
    }

    /** Resizes the client area through the window manager, which applies the size hints. */
    async resize(id, width, height) {
        await this.#x(['resize', id, width, height]);
    }

    /** Asks the window manager to activate (raise and focus) the window. */
    async activate(id) {
        await this.#x(['activate', id]);
    }

    // Without --sync: xdotool 3.20160805 waits about 15 s for a pointer that is already where it is sent to
    // move. The X server carries out one client's requests in order, and xdotool's closing round trip has
    // them all done before it exits, so the pointer is in place for the click and for what follows.

    /**
     * Clicks at (x, y): root coordinates, or relative to the client area of `window`, with `holding` keys held
     * (xdotool names, e.g. `ctrl`). Buttons 4 and 5 are the wheel's notches up and down, 8 and 9 back and forward.
     */
    async click(x, y, { window, button = 1, holding = [] } = {}) {
        const target = window === undefined ? [] : ['--window', window];
        const down = holding.flatMap((key) => ['keydown', key]);
        const up = holding.flatMap((key) => ['keyup', key]);
        await this.#xdotool(['mousemove', ...target, x, y, ...down, 'click', button, ...up]);
    }

    /** Moves the pointer to (x, y), root coordinates or relative to `window`. */
    async moveMouse(x, y, { window } = {}) {
        const target = window === undefined ? [] : ['--window', window];
        await this.#xdotool(['mousemove', ...target, x, y]);
    }

    /** Presses keys like `ctrl+r`, `F5`, `Escape` (xdotool key names) on the focused window. */
    async key(...keys) {
        await this.#xdotool(['key', '--delay', 20, ...keys]);
    }

    /** Types text into the focused window. */
    async type(text) {
        await this.#xdotool(['type', '--delay', 20, text]);
    }

    /** Saves the whole screen (or the client area of `window`) as a PNG and resolves with the file name. */
    async screenshot(file, { window } = {}) {
        const crop = [];
        if (window !== undefined) {
            const g = await this.geometry(window);
            crop.push('-crop', `${g.width}x${g.height}+${g.x}+${g.y}`, '+repage');
        }
        await run('import', ['-window', 'root', ...crop, file], { env: { DISPLAY: this.display } });
        return file;
    }

    /** Reads an image back as `{ width, height, at(x, y) → [r, g, b], find(rgb, options) }`. */
    pixels(file) {
        return readPixels(file);
    }

    // ---- lifetime ----

    /** Stops every process this sandbox started and removes its folder (kept with KEEP_E2E=1). */
    async dispose() {
        process.off('exit', this.#onExit);
        await this.#stopAll();
        if (process.env.KEEP_E2E === '1') {
            console.error(`kept the sandbox in ${this.dir}`);
        } else {
            await rm(this.dir, { recursive: true, force: true });
        }
    }

    async #stopAll() {
        const programs = this.#processes.filter((p) => p.running);
        for (const proc of programs) {
            proc.kill('SIGTERM');
        }
        await Promise.all(
            programs.map((proc) => withTimeout(proc.exited, KILL_GRACE_MS, 'exit').catch(() => proc.kill('SIGKILL'))),
        );
        // What the programs started (helper processes, launched handlers) shares their process group.
        for (const proc of this.#processes) {
            proc.killGroup('SIGKILL');
        }
        await Promise.all(programs.map((proc) => proc.exited));
        // A service's group holds what it started, such as the session bus's activated services (the
        // accessibility bus and its registry, which can outlive the bus while the X server runs): they hold the
        // service's output open, so the service counts as ended only once they are gone too.
        for (const service of [...this.#services].reverse()) {
            service.killGroup('SIGTERM');
            await withTimeout(service.exited, KILL_GRACE_MS, 'exit').catch(() => service.killGroup('SIGKILL'));
            await service.exited;
        }
        this.#services = [];
    }

    #killAll(signal) {
        for (const proc of [...this.#processes, ...this.#services]) {
            proc.killGroup(signal);
        }
    }

    async #prepareFolders() {
        const applications = path.join(this.dataHome, 'applications');
        for (const folder of [applications, this.cacheHome, this.configHome, path.join(this.dir, 'bin')]) {
            await mkdir(folder, { recursive: true });
        }
        await mkdir(this.runtimeDir, { mode: 0o700 });
        const recorder = path.join(this.dir, 'bin', 'test-browser');
        await writeFile(recorder, recorderSource(this.#openedLog));
        await chmod(recorder, 0o755);
        await writeFile(path.join(applications, HANDLER_DESKTOP_ID), desktopEntry(recorder));
        await writeFile(path.join(this.configHome, 'mimeapps.list'), mimeApps());
    }

    #service(command, args, { fd3 = false } = {}) {
        const child = spawn(command, args, {
            env: this.environment({ display: this.display !== undefined }),
            cwd: this.home,
            stdio: ['ignore', 'pipe', 'pipe', ...(fd3 ? ['pipe'] : [])],
            detached: true,
        });
        const proc = new SandboxProcess(child);
        this.#services.push(proc);
        return { child, proc };
    }

    async #startX(screen, framebufferDir) {
        if (!/^\d+x\d+$/.test(screen)) {
            throw new Error(`screen is WIDTHxHEIGHT, not ${screen}`);
        }
        // -displayfd makes Xvfb choose a free display and write its number once it accepts connections.
        const { child, proc } = this.#service(
            'Xvfb',
            [
                '-displayfd',
                '3',
                '-screen',
                '0',
                `${screen}x24`,
                '-nolisten',
                'tcp',
                '-noreset',
                ...(framebufferDir ? ['-fbdir', framebufferDir] : []),
            ],
            { fd3: true },
        );
        const number = await withTimeout(
            new Promise((resolve, reject) => {
                let text = '';
                child.stdio[3].setEncoding('utf8').on('data', (chunk) => {
                    text += chunk;
                    if (text.includes('\n')) {
                        resolve(text.trim());
                    }
                });
                proc.exited.then(() => reject(new Error(`Xvfb exited: ${proc.stderr.slice(-2000)}`)));
            }),
            DEFAULT_TIMEOUT_MS,
            'Xvfb to start',
        );
        this.display = `:${number}`;
    }

    async #startBus() {
        const { proc } = this.#service('dbus-daemon', ['--session', '--nofork', '--print-address=1']);
        this.busAddress = await waitFor(
            () => {
                const address = proc.stdout.split('\n')[0].trim();
                if (!address && !proc.running) {
                    throw new Error(`dbus-daemon exited: ${proc.stderr}`);
                }
                return address;
            },
            { message: () => `the session bus to start (${proc.stderr})` },
        );
    }

    async #startWindowManager() {
        // The packaged settings, without the animation of minimizing and restoring: while it runs, the frame
        // grows from its place in the task list, and a click at the window's place reaches the desktop, which
        // takes the keyboard focus away from every window.
        const defaults = await readFile(OPENBOX_SETTINGS, 'utf8');
        const settings = defaults.replace('<animateIconify>yes</animateIconify>', '<animateIconify>no</animateIconify>');
        if (settings === defaults) {
            throw new Error(`${OPENBOX_SETTINGS} has no <animateIconify>yes</animateIconify> to turn off`);
        }
        const settingsFile = path.join(this.dir, 'openbox-rc.xml');
        await writeFile(settingsFile, settings);
        const { proc } = this.#service('openbox', ['--sm-disable', '--config-file', settingsFile]);
        // A window manager announces itself with _NET_SUPPORTING_WM_CHECK on the root window; it manages
        // windows mapped from then on.
        await waitFor(
            async () => {
                if (!proc.running) {
                    throw new Error(`openbox exited: ${proc.stderr}`);
                }
                return (await this.property('root', '_NET_SUPPORTING_WM_CHECK')) !== null;
            },
            { message: () => `openbox to start (${proc.stderr})` },
        );
    }
}
