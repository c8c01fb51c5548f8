// The harness checked against the real pieces it stands on: the fake internet reached from inside the
// sandbox's mount namespace, GIO choosing the recording handler, and X windows on a real Xvfb.

import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { readFileSync, statSync } from 'node:fs';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';
import { promisify } from 'node:util';

import { FAKE_HOSTS, FakeInternet, Sandbox, html } from './index.mjs';

const run = promisify(execFile);

describe('harness', () => {
    let net;
    let sb;

    before(async () => {
        net = await FakeInternet.start();
        sb = await Sandbox.create({ net });
    });

    after(async () => {
        await sb?.dispose();
        await net?.stop();
    });

    test('https and http reach the fake servers, trusted only through the mounted CA bundle', async () => {
        net.route('play.kestrova.com', (req, res) => html(res, `game ${req.method} ${req.url}`));
        const secure = await sb.exec('curl', ['-sS', '--max-time', '10', 'https://play.kestrova.com/start?x=1']);
        assert.equal(secure.code, 0, secure.stderr);
        assert.equal(secure.stdout, 'game GET /start?x=1');
        const logged = await net.waitForRequest({ host: 'play.kestrova.com', path: '/start?x=1' });
        assert.equal(logged.scheme, 'https');

        const plain = await sb.exec('curl', ['-sS', '--max-time', '10', '-d', 'k=v', 'http://stripe.com/pay']);
        assert.equal(plain.code, 0, plain.stderr);
        assert.match(plain.stdout, /no route for stripe\.com/);
        const post = await net.waitForRequest({ scheme: 'http', host: 'stripe.com', method: 'POST' });
        assert.equal(post.body, 'k=v');

        // Outside the namespace the system bundle is in force and does not know the test CA (curl exit 60).
        const untrusted = await run('curl', [
            '-sS', '--max-time', '10', '--resolve', 'play.kestrova.com:443:127.0.0.1', 'https://play.kestrova.com/',
        ]).catch((error) => error);
        assert.equal(untrusted.code, 60, String(untrusted.stderr));
    });

    test('reports are collected, and a handler that never answers keeps the connection open', async () => {
        const report = await sb.exec('curl', [
            '-sS', '--max-time', '10', '-o', '/dev/null', '-w', '%{http_code} %header{access-control-allow-origin}',
            '-H', 'Origin: https://play.kestrova.com', '--data-binary', '{"seen":[1,"two"]}',
            'https://play.kestrova.com/__report',
        ]);
        assert.equal(report.stdout, '204 *', report.stderr);
        const got = await net.waitForReport((r) => r.data.seen?.[1] === 'two');
        assert.deepEqual(got, { host: 'play.kestrova.com', origin: 'https://play.kestrova.com', data: { seen: [1, 'two'] }, time: got.time });

        net.route('other.example.net', () => {});
        const hanging = await sb.exec('curl', ['-sS', '--max-time', '2', 'https://other.example.net/slow']);
        assert.equal(hanging.code, 28, `curl should time out waiting for the answer: ${hanging.stderr}`);
        await net.waitForRequest({ host: 'other.example.net', path: '/slow' });
    });

    test('a host added later is served with a certificate that names it', async () => {
        await net.addHost('late.example');
        net.route('late.example', (req, res) => html(res, 'late'));
        const late = await sb.exec('curl', ['-sS', '--max-time', '10', 'https://late.example/']);
        assert.equal(late.stdout, 'late', late.stderr);
    });

    test('names resolve through the test hosts file only inside the sandbox', async () => {
        const hosts = await sb.exec('cat', ['/etc/hosts']);
        assert.equal(hosts.stdout, net.hostsText());
        for (const host of FAKE_HOSTS) {
            const lookup = await sb.exec('getent', ['ahostsv4', host]);
            assert.deepEqual(new Set(lookup.stdout.split(/\s+/).filter((w) => /^\d/.test(w))), new Set(['127.0.0.1']), host);
        }
        // A name the fake internet does not serve stays unknown rather than landing on the fake servers.
        const unmapped = await sb.exec('getent', ['hosts', 'unmapped.kestrova.com']);
        assert.equal(unmapped.code, 2, unmapped.stdout);
        assert.doesNotMatch(readFileSync('/etc/hosts', 'utf8'), /kestrova/);
    });

    test('gio hands an https address to the recording handler as one argument', async () => {
        const before = sb.opened().length;
        const address = 'https://outside.example/a?b=1&c=%22';
        const gio = await sb.exec('gio', ['open', address]);
        assert.equal(gio.code, 0, gio.stderr);
        const opened = await sb.waitForOpened(before + 1);
        assert.deepEqual(opened.slice(before), [[address]]);
    });

    test('an X client is found, measured, captured and closed like a user closes it', async () => {
        const client = sb.spawn('xmessage', ['-title', 'Harness probe ✓', '-geometry', '+40+60', 'hello from the harness']);
        const id = await sb.waitForWindow({ name: 'Harness probe ✓' });
        const g = await sb.geometry(id);
        assert.ok(g.width > 50 && g.height > 20, JSON.stringify(g));
        assert.deepEqual([g.x, g.y], [41, 61], 'the client area starts inside the one-pixel border');

        const shot = await sb.screenshot(path.join(sb.dir, 'probe.png'), { window: id });
        assert.ok(statSync(shot).size > 0);
        const pixels = await sb.pixels(shot);
        assert.deepEqual([pixels.width, pixels.height], [g.width, g.height]);
        assert.ok(pixels.colourCount() > 1, 'the message text is visible');

        await sb.close(id);
        const { code, signal } = await client.waitForExit(10000);
        assert.equal(signal, null);
        assert.notEqual(code, null);
        await sb.waitForWindowGone(id);
    });
});

describe('harness with a window manager', () => {
    let net;
    let sb;

    before(async () => {
        net = await FakeInternet.start();
        sb = await Sandbox.create({ net, windowManager: true, sessionBus: false, screen: '1600x1200' });
    });

    after(async () => {
        await sb?.dispose();
        await net?.stop();
    });

    test('the client inside the frame is resized and maximized through openbox', async () => {
        const client = sb.spawn('xmessage', ['-title', 'Managed probe', 'hello']);
        const id = await sb.waitForWindow({ name: 'Managed probe' });
        const [entry] = (await sb.clients()).filter((w) => w.id === id);
        assert.notEqual(entry.frame, id, 'openbox reparents the client into a frame');

        await sb.resize(id, 400, 300);
        await sb.waitForGeometry(id, (g) => g.width === 400 && g.height === 300);

        await sb.maximize(id);
        const states = await sb.waitForWmState(id, ['_NET_WM_STATE_MAXIMIZED_VERT', '_NET_WM_STATE_MAXIMIZED_HORZ']);
        assert.ok(states.includes('_NET_WM_STATE_MAXIMIZED_HORZ'));
        const g = await sb.waitForGeometry(id, (geometry) => geometry.width === 1600);
        assert.ok(g.height > 1000 && g.height < 1200, `the title bar takes part of the height: ${JSON.stringify(g)}`);

        await sb.close(id);
        await client.waitForExit(10000);
    });
});
