// Local HTTPS and HTTP servers that stand in for the internet during end-to-end tests. A throw-away CA made
// at start signs one server certificate for every fake host; the sandbox maps those hosts to 127.0.0.1 and
// makes the CA trusted, so the program talks to these servers through its ordinary network code.

import { execFile } from 'node:child_process';
import { randomBytes } from 'node:crypto';
import { EventEmitter } from 'node:events';
import { existsSync, rmSync } from 'node:fs';
import { mkdtemp, readFile, rm, writeFile } from 'node:fs/promises';
import http from 'node:http';
import https from 'node:https';
import os from 'node:os';
import path from 'node:path';
import { promisify } from 'node:util';

import { DEFAULT_TIMEOUT_MS, matcher } from './wait.mjs';

const run = promisify(execFile);

/** Every host the fake internet serves. Tests that need another one pass `hosts` or call `net.addHost`. */
export const FAKE_HOSTS = Object.freeze([
    'play.kestrova.com', // the game
    'deep.play.kestrova.com', // two levels below the primary domain
    'kestrova.com', // the bare primary domain
    'play.kestrova.games', // the secondary domain
    'checkout.stripe.com', // payment
    'stripe.com', // payment
    'outside.example', // outside link
    'other.example.net', // outside link
]);

export const SYSTEM_CA_BUNDLE = '/etc/ssl/certs/ca-certificates.crt';
export const REPORT_PATH = '/__report';

const LISTEN_ADDRESS = '127.0.0.1';

/** Answers with an HTML page. */
export function html(res, body, { status = 200, headers = {} } = {}) {
    res.writeHead(status, { 'Content-Type': 'text/html; charset=utf-8', 'Cache-Control': 'no-store', ...headers });
    res.end(body);
}

/** Answers with a redirect. */
export function redirect(res, location, status = 302) {
    res.writeHead(status, { Location: location, 'Cache-Control': 'no-store' });
    res.end();
}

function hostOf(req) {
    const header = req.headers.host ?? req.socket.servername ?? '';
    // Strip a port; IPv6 literals keep their brackets.
    return header.replace(/:\d+$/, '').toLowerCase();
}

function describe(entry) {
    return `${entry.method} ${entry.scheme}://${entry.host}${entry.path}`;
}

// The last `count` entries of `list` as `format` writes them, after a line saying how many came before: a
// time-out's message must fit a log, and the newest entries tell what went wrong.
function newest(list, count, format) {
    const lines = list.slice(-count).map(format);
    return list.length > count ? [`(${list.length - count} earlier left out)`, ...lines] : lines;
}

async function openssl(args, cwd) {
    try {
        await run('openssl', args, { cwd });
    } catch (error) {
        throw new Error(`openssl ${args.join(' ')} failed: ${error.stderr || error.message}`);
    }
}

export class FakeInternet extends EventEmitter {
    /** The test CA certificate (PEM file). */
    caFile;
    /** The system CA bundle plus the test CA, to be mounted over the system bundle. */
    caBundleFile;
    /** The hosts file that maps every fake host to 127.0.0.1. */
    hostsFile;
    /** Every request received, in order: `{ scheme, host, method, path, headers, body, time }`. */
    requests = [];
    /** Every report posted to `/__report`: `{ host, origin, data, time }`. */
    reports = [];
    /** Errors thrown by route handlers (answered 500). */
    errors = [];

    #dir;
    #hosts;
    #routes = new Map();
    #servers = [];
    #sockets = new Set();
    #stopping = false;
    #serverKey;
    #serverCert;
    // A test that dies before stop() still leaves no key material behind.
    #onExit = () => {
        if (process.env.KEEP_E2E !== '1') {
            rmSync(this.#dir, { recursive: true, force: true });
        }
    };

    constructor(dir, hosts) {
        super();
        this.#dir = dir;
        this.#hosts = [...hosts];
        this.caFile = path.join(dir, 'test-ca.crt');
        this.caBundleFile = path.join(dir, 'ca-certificates.crt');
        this.hostsFile = path.join(dir, 'hosts');
    }

    /**
     * Makes the CA and certificate and listens on 127.0.0.1:443 (HTTPS) and :80 (HTTP). Binding these ports
     * needs root. The ports can be changed for experiments, but the program only ever uses the defaults.
     */
    static async start({ hosts = FAKE_HOSTS, httpsPort = 443, httpPort = 80 } = {}) {
        const dir = await mkdtemp(path.join(os.tmpdir(), 'kestrova-net-'));
        const net = new FakeInternet(dir, hosts);
        process.on('exit', net.#onExit);
        try {
            await net.#makeCa();
            await net.#makeServerCertificate();
            await net.#writeFiles();
            await net.#listen(httpsPort, httpPort);
        } catch (error) {
            await net.stop();
            throw error;
        }
        return net;
    }

    /** The fake hosts served now. */
    get hosts() {
        return [...this.#hosts];
    }

    /** The temporary folder with the CA, certificate, hosts file and bundle. */
    get dir() {
        return this.#dir;
    }

    /**
     * Adds a host: a new server certificate that names it, and a new hosts file. Programs spawned afterwards
     * see it; running ones keep their hosts file.
     */
    async addHost(host) {
        host = host.toLowerCase();
        if (this.#hosts.includes(host)) {
            return;
        }
        this.#hosts.push(host);
        await this.#makeServerCertificate();
        await this.#writeFiles();
        for (const server of this.#servers) {
            if (server instanceof https.Server) {
                server.setSecureContext({ key: this.#serverKey, cert: this.#serverCert });
            }
        }
    }

    /**
     * Sets the handler for one host: `(req, res, body) => ...` with Node's request and response and the body
     * as a string (`req.rawBody` holds the bytes). A handler that never answers leaves the connection open
     * until `stop()`. `null` restores the default 404 answer.
     */
    route(host, handler) {
        host = host.toLowerCase();
        if (!this.#hosts.includes(host)) {
            throw new Error(`${host} is not a fake host; add it first (${this.#hosts.join(', ')})`);
        }
        if (handler) {
            this.#routes.set(host, handler);
        } else {
            this.#routes.delete(host);
        }
    }

    /** The text of the test hosts file. */
    hostsText() {
        const lines = [
            '127.0.0.1\tlocalhost',
            '::1\tlocalhost ip6-localhost ip6-loopback',
            `127.0.1.1\t${os.hostname()}`,
            ...this.#hosts.map((host) => `127.0.0.1\t${host}`),
        ];
        return `${lines.join('\n')}\n`;
    }

    /**
     * Resolves with the first request matching `pred` (a function or an object of fields, see `matcher`),
     * already received or still to come.
     */
    waitForRequest(pred, timeoutMs = DEFAULT_TIMEOUT_MS) {
        return this.#waitFor('request', this.requests, pred, timeoutMs, () =>
            this.requests.length ? newest(this.requests, 40, describe).join('\n  ') : '(no requests)',
        );
    }

    /** Resolves with the first report matching `pred`, already received or still to come. */
    waitForReport(pred, timeoutMs = DEFAULT_TIMEOUT_MS) {
        // The requests too: without them a page that never reported cannot be told from one never asked for.
        return this.#waitFor('report', this.reports, pred, timeoutMs, () =>
            [
                this.reports.length
                    ? newest(this.reports, 30, (r) => `${r.origin ?? '(no origin)'} ${JSON.stringify(r.data)}`).join('\n  ')
                    : '(no reports)',
                'and the last requests, reports and polls left out:',
                ...this.requests.filter((r) => r.path !== REPORT_PATH && !r.path.startsWith('/__command')).slice(-20).map(describe),
            ].join('\n  '),
        );
    }

    /** Closes the servers and every connection, including those a handler never answered. */
    async stop() {
        // A client that connects while the servers close (a page still polling) is cut off too: close()
        // waits for every connection, and a poll never answered would hold it for ever.
        this.#stopping = true;
        for (const socket of this.#sockets) {
            socket.destroy();
        }
        await Promise.all(
            this.#servers.map(
                (server) =>
                    new Promise((resolve) => {
                        server.close(() => resolve());
                        server.closeAllConnections();
                    }),
            ),
        );
        this.#servers = [];
        process.off('exit', this.#onExit);
        if (process.env.KEEP_E2E === '1') {
            console.error(`kept the fake internet's files in ${this.#dir}`);
        } else {
            await rm(this.#dir, { recursive: true, force: true });
        }
    }

    #waitFor(event, list, pred, timeoutMs, seen) {
        const match = matcher(pred);
        const found = list.find(match);
        if (found) {
            return Promise.resolve(found);
        }
        return new Promise((resolve, reject) => {
            const onEntry = (entry) => {
                if (match(entry)) {
                    clearTimeout(timer);
                    this.off(event, onEntry);
                    resolve(entry);
                }
            };
            const timer = setTimeout(() => {
                this.off(event, onEntry);
                reject(new Error(`no matching ${event} within ${timeoutMs} ms; seen:\n  ${seen()}`));
            }, timeoutMs);
            this.on(event, onEntry);
        });
    }

    async #makeCa() {
        await openssl(
            [
                'req', '-x509', '-new', '-newkey', 'ec', '-pkeyopt', 'ec_paramgen_curve:prime256v1', '-nodes',
                '-keyout', 'test-ca.key', '-out', 'test-ca.crt', '-days', '2', '-subj', '/CN=Kestrova e2e test CA',
                '-addext', 'basicConstraints=critical,CA:TRUE', '-addext', 'keyUsage=critical,keyCertSign,cRLSign',
            ],
            this.#dir,
        );
    }

    async #makeServerCertificate() {
        const extensions = [
            `subjectAltName=${this.#hosts.map((host) => `DNS:${host}`).join(',')}`,
            'basicConstraints=critical,CA:FALSE',
            'keyUsage=critical,digitalSignature',
            'extendedKeyUsage=serverAuth',
        ].join('\n');
        await writeFile(path.join(this.#dir, 'server.ext'), `${extensions}\n`);
        await openssl(
            [
                'req', '-new', '-newkey', 'ec', '-pkeyopt', 'ec_paramgen_curve:prime256v1', '-nodes',
                '-keyout', 'server.key', '-out', 'server.csr', '-subj', `/CN=${this.#hosts[0]}`,
            ],
            this.#dir,
        );
        await openssl(
            [
                'x509', '-req', '-in', 'server.csr', '-CA', 'test-ca.crt', '-CAkey', 'test-ca.key',
                '-set_serial', `0x${randomBytes(8).toString('hex')}`, '-days', '2', '-extfile', 'server.ext',
                '-out', 'server.crt',
            ],
            this.#dir,
        );
        this.#serverKey = await readFile(path.join(this.#dir, 'server.key'));
        this.#serverCert = await readFile(path.join(this.#dir, 'server.crt'));
    }

    async #writeFiles() {
        const ca = await readFile(this.caFile, 'utf8');
        const system = existsSync(SYSTEM_CA_BUNDLE) ? await readFile(SYSTEM_CA_BUNDLE, 'utf8') : '';
        const separator = system && !system.endsWith('\n') ? '\n' : '';
        await writeFile(this.caBundleFile, `${system}${separator}${ca}`);
        await writeFile(this.hostsFile, this.hostsText());
    }

    async #listen(httpsPort, httpPort) {
        const options = { requestTimeout: 0, headersTimeout: 0, keepAliveTimeout: 5000 };
        const secure = https.createServer({ ...options, key: this.#serverKey, cert: this.#serverCert }, (req, res) =>
            this.#handle('https', req, res),
        );
        const plain = http.createServer(options, (req, res) => this.#handle('http', req, res));
        for (const [server, port] of [
            [secure, httpsPort],
            [plain, httpPort],
        ]) {
            server.on('connection', (socket) => {
                if (this.#stopping) {
                    socket.destroy();
                    return;
                }
                this.#sockets.add(socket);
                socket.on('close', () => this.#sockets.delete(socket));
            });
            // A failed handshake (an untrusted certificate, say) is the client's business; keep serving.
            server.on('tlsClientError', () => {});
            await new Promise((resolve, reject) => {
                server.once('error', (error) => {
                    const hint =
                        error.code === 'EADDRINUSE'
                            ? ' (is another end-to-end test running? they hold the fake_internet lock)'
                            : error.code === 'EACCES'
                              ? ' (ports below 1024 need root)'
                              : '';
                    reject(new Error(`cannot listen on ${LISTEN_ADDRESS}:${port}: ${error.message}${hint}`));
                });
                server.listen(port, LISTEN_ADDRESS, () => {
                    server.removeAllListeners('error');
                    resolve();
                });
            });
            this.#servers.push(server);
        }
    }

    async #handle(scheme, req, res) {
        const chunks = [];
        for await (const chunk of req) {
            chunks.push(chunk);
        }
        req.rawBody = Buffer.concat(chunks);
        const body = req.rawBody.toString('utf8');
        const entry = {
            scheme,
            host: hostOf(req),
            method: req.method,
            path: req.url,
            headers: req.headers,
            body,
            time: Date.now(),
        };
        this.requests.push(entry);
        this.emit('request', entry);

        if (req.url.split('?')[0] === REPORT_PATH && this.#handleReport(entry, req, res)) {
            return;
        }
        const handler = this.#routes.get(entry.host);
        if (!handler) {
            res.writeHead(404, { 'Content-Type': 'text/plain; charset=utf-8' });
            res.end(`no route for ${entry.host}\n`);
            return;
        }
        try {
            await handler(req, res, body);
        } catch (error) {
            this.errors.push(error);
            console.error(`fake internet: the handler for ${describe(entry)} threw:`, error);
            if (!res.headersSent) {
                res.writeHead(500, { 'Content-Type': 'text/plain; charset=utf-8' });
            }
            res.end();
        }
    }

    // Test pages post what they observe to /__report on any host, by fetch or sendBeacon, so the CORS
    // answers allow every origin.
    #handleReport(entry, req, res) {
        const cors = {
            'Access-Control-Allow-Origin': '*',
            'Access-Control-Allow-Methods': 'POST, OPTIONS',
            'Access-Control-Allow-Headers': '*',
            'Access-Control-Allow-Private-Network': 'true',
        };
        if (req.method === 'OPTIONS') {
            res.writeHead(204, cors);
            res.end();
            return true;
        }
        if (req.method !== 'POST') {
            return false;
        }
        let data;
        try {
            data = JSON.parse(entry.body);
        } catch {
            res.writeHead(400, { ...cors, 'Content-Type': 'text/plain; charset=utf-8' });
            res.end('the report is not JSON\n');
            return true;
        }
        const report = { host: entry.host, origin: req.headers.origin ?? null, data, time: entry.time };
        this.reports.push(report);
        this.emit('report', report);
        res.writeHead(204, cors);
        res.end();
        return true;
    }
}
