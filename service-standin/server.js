'use strict';
// Local stand-in of the live service: REST API under /v2/ over HTTPS (and plain http on loopback), three fake OAuth
// providers on loopback and /_control/ endpoints for tests. Prints one JSON line with its addresses once listening.

const fs = require('node:fs');
const http = require('node:http');
const https = require('node:https');
const path = require('node:path');
const crypto = require('node:crypto');
const { ensureCerts } = require('./lib/certs');
const { Service } = require('./lib/service');
const update = require('./lib/update');
const kit = require('./lib/kit');
const assets = require('./lib/assets');
const chat = require('./lib/chat');
const { OAuthProviders, PROVIDERS } = require('./lib/oauth');
const { send, sendJson } = require('./lib/http');

const usage = `usage: node server.js [--http-port N] [--https-port N] [--state-dir DIR] [--phone-code DIGITS]
                      [--rtmp-url URL] [--web-url URL] [--socket-host URL]
  --http-port    plain http listener on 127.0.0.1 (API and /_control/), default 0 (any free port)
  --https-port   HTTPS listener on localhost (API and web root), default 47443, 0 = any free port
  --state-dir    folder of the test CA and server certificate (made when missing), default state/ beside this file
  --phone-code   certification code the phone certification "sends", default a random 6-digit code per run
  --rtmp-url     ingest base of created lives, default rtmp://127.0.0.1:1935/live
  --web-url      web site base reported to clients, default the HTTPS address
  --socket-host  chat host handed out by POST /v2/sockets, default the HTTPS address`;

function parseArgs(argv) {
	const opts = { httpPort: 0, httpsPort: 47443, stateDir: path.join(__dirname, 'state'),
		phoneCode: String(crypto.randomInt(0, 1000000)).padStart(6, '0'), rtmpUrl: 'rtmp://127.0.0.1:1935/live',
		webUrl: '', socketHost: '' };
	const names = { '--http-port': 'httpPort', '--https-port': 'httpsPort', '--state-dir': 'stateDir',
		'--phone-code': 'phoneCode', '--rtmp-url': 'rtmpUrl', '--web-url': 'webUrl', '--socket-host': 'socketHost' };
	for (let i = 0; i < argv.length; i++) {
		const key = names[argv[i]];
		if (argv[i] === '--help' || argv[i] === '-h') {
			console.log(usage);
			process.exit(0);
		}
		if (!key || i + 1 >= argv.length) {
			console.error(`unknown or incomplete argument: ${argv[i]}\n${usage}`);
			process.exit(2);
		}
		opts[key] = argv[++i];
	}
	for (const key of ['httpPort', 'httpsPort']) {
		const n = Number(opts[key]);
		if (!Number.isInteger(n) || n < 0 || n > 65535) {
			console.error(`bad port: ${opts[key]}`);
			process.exit(2);
		}
		opts[key] = n;
	}
	if (!/^[0-9]{5,6}$/.test(opts.phoneCode)) {
		console.error('--phone-code takes 5 or 6 digits');
		process.exit(2);
	}
	return opts;
}

function log(text) {
	process.stderr.write(`[stand-in] ${text}\n`);
}

function listen(server, port, host) {
	return new Promise((resolve, reject) => {
		server.once('error', reject);
		server.listen(port, host, () => {
			server.removeListener('error', reject);
			resolve(server.address().port);
		});
	});
}

function guarded(handler) {
	return (req, res) => {
		const url = new URL(req.url, 'http://stand-in');
		handler(req, res, url).catch((e) => {
			log(`request failed: ${e && e.stack ? e.stack : e}`);
			sendJson(res, 500, { error: 'internal_server_error', ref: '' });
		});
	};
}

/** The parent's process id now (process.ppid keeps the value from start-up). */
function currentParent() {
	try {
		const stat = fs.readFileSync('/proc/self/stat', 'utf8');
		return Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]);
	} catch {
		try {
			process.kill(process.ppid, 0);
			return process.ppid;
		} catch {
			return -1;
		}
	}
}

function webRoot(res) {
	send(res, 200, '<!DOCTYPE html><html><head><meta charset="utf-8"><title>tavixlive</title></head>' +
		'<body><p>tavixlive local service stand-in</p></body></html>', 'text/html; charset=utf-8');
}

async function main() {
	const opts = parseArgs(process.argv.slice(2));
	const certs = ensureCerts(path.resolve(opts.stateDir));
	const service = new Service({ phoneCode: opts.phoneCode, rtmpUrl: opts.rtmpUrl, socketHost: opts.socketHost,
		log });
	service.options.stateDir = path.resolve(opts.stateDir);
	const updateKeys = update.ensureUpdateKeys(service.options.stateDir);
	const oauth = new OAuthProviders(service);
	const servers = [];

	const api = (listener) => async (req, res, url) => {
		if (url.pathname.startsWith('/v2/'))
			return service.handleApi(listener, req, res, url);
		if (listener === 'http' && url.pathname.startsWith('/_control/chat'))
			return service.chat.handleControl(req, res, url);
		if (listener === 'http' && url.pathname.startsWith('/_control/')) {
			if (req.method === 'POST' && url.pathname === '/_control/reset') {
				oauth.reset();
				service.chat.reset();
			}
			return service.handleControl(req, res, url);
		}
		if (update.serveStatic(service, listener, req, res, url))
			return;
		if (kit.serve(service, listener, req, res, url))
			return;
		if (assets.serve(service, listener, req, res, url))
			return;
		if (req.method === 'GET' && url.pathname === '/')
			return webRoot(res);
		sendJson(res, 404, { error: 'not_found', ref: '' });
	};

	const plain = http.createServer(guarded(api('http')));
	servers.push(plain);
	const httpPort = await listen(plain, opts.httpPort, '127.0.0.1');

	const tls = { key: fs.readFileSync(certs.key), cert: fs.readFileSync(certs.cert) };
	const secure = https.createServer(tls, guarded(api('https')));
	servers.push(secure);
	const httpsPort = await listen(secure, opts.httpsPort, '127.0.0.1');
	// "localhost" may resolve to ::1 first; answer there too when the machine has IPv6 loopback.
	const secure6 = https.createServer(tls, guarded(api('https')));
	try {
		await listen(secure6, httpsPort, '::1');
		servers.push(secure6);
	} catch {
		secure6.close();
	}

	service.chat = chat.attach(service, servers.slice());

	const oauthUrls = {};
	for (const name of Object.keys(PROVIDERS)) {
		const s = http.createServer(guarded((req, res, url) => oauth.handle(name, req, res, url)));
		servers.push(s);
		oauthUrls[name] = `http://127.0.0.1:${await listen(s, 0, '127.0.0.1')}`;
	}

	service.urls = { http: `http://127.0.0.1:${httpPort}`, https: `https://localhost:${httpsPort}` };
	service.urls.web = opts.webUrl || service.urls.https;

	const shutdown = () => {
		service.close();
		for (const s of servers) {
			s.close();
			if (s.closeAllConnections)
				s.closeAllConnections();
		}
		process.exit(0);
	};
	process.on('SIGTERM', shutdown);
	process.on('SIGINT', shutdown);
	// A test killed outright leaves no stand-in behind: follow the parent.
	const parent = process.ppid;
	setInterval(() => {
		if (currentParent() !== parent)
			shutdown();
	}, 1000).unref();

	process.stdout.write(JSON.stringify({ http: service.urls.http, https: service.urls.https, oauth: oauthUrls,
		ca: certs.ca, phone_code: opts.phoneCode, update_key: updateKeys.pub }) + '\n');
}

main().catch((e) => {
	log(`cannot start: ${e && e.message ? e.message : e}`);
	process.exit(1);
});
