'use strict';
// Starts a stand-in for one test file and sends requests to it the way the studio does.

const { spawn } = require('node:child_process');
const https = require('node:https');
const http = require('node:http');
const fs = require('node:fs');
const path = require('node:path');

const SERVER = path.resolve(process.env.TAVIX_STANDIN_DIR || path.join(__dirname, '../../service-standin'),
	'server.js');
const USER_AGENT = 'rivezuza_vad/DESKTOPAPP//1.0.0/kr/ko/N/10';
const PHONE_CODE = '135790';

/** Starts the stand-in on free ports; resolves {info, stop()}. */
function startStandin(extraArgs = []) {
	return new Promise((resolve, reject) => {
		const child = spawn(process.execPath, [SERVER, '--http-port', '0', '--https-port', '0', '--phone-code',
			PHONE_CODE, ...extraArgs], { stdio: ['ignore', 'pipe', 'inherit'] });
		let out = '';
		child.stdout.on('data', (d) => {
			out += d;
			const nl = out.indexOf('\n');
			if (nl >= 0) {
				const info = JSON.parse(out.slice(0, nl));
				resolve({ info, child, stop: () => new Promise((done) => {
					child.once('exit', done);
					child.kill('SIGTERM');
				}) });
			}
		});
		child.once('exit', (code) => reject(new Error(`stand-in exited with ${code}`)));
	});
}

/** Sends one request; resolves {status, headers, text, json}. options: method, body (object or text), headers, ca. */
function request(url, options = {}) {
	return new Promise((resolve, reject) => {
		const u = new URL(url);
		const body = options.body === undefined ? null :
			typeof options.body === 'string' ? options.body : JSON.stringify(options.body, null, 4);
		const headers = { ...(options.headers || {}) };
		if (body !== null)
			headers['Content-Length'] = Buffer.byteLength(body);
		const lib = u.protocol === 'https:' ? https : http;
		const req = lib.request(u, { method: options.method || 'GET', headers, ca: options.ca }, (res) => {
			const parts = [];
			res.on('data', (d) => parts.push(d));
			res.on('end', () => {
				const text = Buffer.concat(parts).toString('utf8');
				let json;
				try {
					json = JSON.parse(text);
				} catch {
					json = undefined;
				}
				resolve({ status: res.statusCode, headers: res.headers, text, json });
			});
		});
		req.on('error', reject);
		if (options.timeoutMs)
			req.setTimeout(options.timeoutMs, () => req.destroy(new Error('timed out')));
		if (body !== null)
			req.write(body);
		req.end();
	});
}

/** Calls an endpoint under /v2/ like the studio: x-user-agent, JSON body or query fields, optional Bearer token. */
function api(base, method, apiPath, { fields = {}, token, userAgent = USER_AGENT, ca, timeoutMs } = {}) {
	const url = new URL(`${base}/v2/${apiPath}`);
	const headers = { 'Content-Type': 'application/json' };
	if (userAgent !== null)
		headers['x-user-agent'] = userAgent;
	if (token)
		headers.Authorization = `Bearer ${token}`;
	let body;
	if (method === 'GET') {
		for (const [k, v] of Object.entries(fields))
			url.searchParams.set(k, String(v));
	} else {
		body = fields;
	}
	return request(url.toString(), { method, body, headers, ca, timeoutMs });
}

/** Drives a control endpoint of the stand-in. */
function control(info, method, controlPath, body) {
	return request(`${info.http}/_control/${controlPath}`, { method, body: body === undefined ? undefined : body,
		headers: { 'Content-Type': 'application/json' } });
}

/** Signs the demo host in by identifier and returns the reply's JSON. */
async function signIn(base, id = 'tavixdemo', pass = 'Demo1234!', ca = undefined) {
	const r = await api(base, 'POST', 'sites/2/user/login-proc',
		{ fields: { mode: 'id', id, pass, phone_country_num: 'KR_82', phone: '' }, ca });
	return r.json;
}

function readCa(info) {
	return fs.readFileSync(info.ca);
}

module.exports = { startStandin, request, api, control, signIn, readCa, USER_AGENT, PHONE_CODE };
