'use strict';
// The version answer, the program manifest (unsigned as the service serves it; signed with digests as an option),
// its files, and the studio's signed channel.

const { test, before, after, beforeEach } = require('node:test');
const assert = require('node:assert/strict');
const crypto = require('node:crypto');
const fs = require('node:fs');
const http = require('node:http');
const { startStandin, api, control } = require('./helpers');

let standin;
let base;
let publicKey;
before(async () => {
	standin = await startStandin();
	base = standin.info.http;
	publicKey = crypto.createPublicKey(fs.readFileSync(standin.info.update_key));
});
after(() => standin.stop());
beforeEach(() => control(standin.info, 'POST', 'reset', {}));

const scenario = (name) => control(standin.info, 'POST', 'scenario', { name });
const PROGRAM = '/upload/window_program/tavixlive';

/** GET of a static file; resolves {status, headers, body (Buffer)}. */
function fetch(path) {
	return new Promise((resolve, reject) => {
		http.get(`${base}${path}`, (res) => {
			const parts = [];
			res.on('data', (d) => parts.push(d));
			res.on('end', () => resolve({ status: res.statusCode, headers: res.headers, body: Buffer.concat(parts) }));
		}).on('error', reject);
	});
}

const sha256 = (buf) => crypto.createHash('sha256').update(buf).digest('hex');

test('the version answer follows the version scenarios', async () => {
	const cases = [
		{ name: 'normal', status: 200, version: '1.1.7' },
		{ name: 'version_differs', status: 200, version: '1.1.8' },
		{ name: 'version_no_info', status: 200, version: undefined },
		{ name: 'version_fails', status: 503 },
	];
	for (const c of cases) {
		await scenario(c.name);
		const r = await api(base, 'GET', 'sites/2/initialize/check-latest-app-versions', { fields: { platform: 'P' } });
		assert.equal(r.status, c.status, c.name);
		if (c.status === 200)
			assert.equal(r.json.latestAppVersionInfo?.avi_version_name, c.version, c.name);
	}
	const wrong = await api(base, 'GET', 'sites/2/initialize/check-latest-app-versions', { fields: { platform: 'A' } });
	assert.equal(wrong.status, 400);
});

test('the manifest comes unsigned and without digests unless the signed channel is turned on', async () => {
	const cases = [
		{ name: 'normal', version: '1.1.7', min: '1.0.0' },
		{ name: 'update_optional', version: '1.2.0', min: '1.0.0' },
		{ name: 'update_forced', version: '2.0.0', min: '2.0.0' },
	];
	for (const signed of [false, true]) {
		for (const c of cases) {
			const label = `${c.name}${signed ? ' signed' : ''}`;
			await control(standin.info, 'POST', 'reset', {});
			if (signed)
				assert.equal((await control(standin.info, 'POST', 'update', { signed: true })).status, 200);
			await scenario(c.name);
			const manifest = await fetch(`${PROGRAM}/manifest.json`);
			const signature = await fetch(`${PROGRAM}/manifest.json.sig`);
			assert.equal(manifest.status, 200, label);
			const m = JSON.parse(manifest.body);
			assert.equal(m.version, c.version, label);
			assert.equal(m.version_min, c.min, label);
			for (const p of m.packages)
				assert.deepEqual(p.files, [], `${label}: a build installs no package files`);
			if (!signed) {
				assert.equal(signature.status, 404, label);
				assert.deepEqual(Object.keys(m), ['version', 'version_min', 'installer', 'packages'], label);
				continue;
			}
			assert.ok(crypto.verify('sha256', manifest.body, publicKey, signature.body), label);
			const installerPath = new URL(m.installer).pathname;
			const files = [
				['/additional_install_files/updater/filechecker.exe',
					`${PROGRAM}/additional_install_files/updater/filechecker.exe`],
				['/additional_install_files/updater.zip', `${PROGRAM}/additional_install_files/updater.zip`],
				['installer', installerPath],
			];
			for (const [key, path] of files) {
				const f = await fetch(path);
				assert.equal(f.status, 200, `${label} ${path}`);
				assert.equal(sha256(f.body), m.sha256[key], `${label} ${path}`);
			}
		}
	}
	// A reset turns the signed channel off again.
	await control(standin.info, 'POST', 'reset', {});
	assert.equal((await fetch(`${PROGRAM}/manifest.json.sig`)).status, 404);
	assert.equal((await control(standin.info, 'POST', 'update', { signed: 'yes' })).status, 400);
});

test('the installer comes without a length and the updater archive holds the updater program', async () => {
	const m = JSON.parse((await fetch(`${PROGRAM}/manifest.json`)).body);
	const installer = await fetch(new URL(m.installer).pathname);
	assert.equal(installer.headers['content-length'], undefined);
	const zip = (await fetch(`${PROGRAM}/additional_install_files/updater.zip`)).body;
	assert.equal(zip.readUInt32LE(0), 0x04034b50);
	assert.equal(zip.toString('latin1', 30, 30 + zip.readUInt16LE(26)), 'filechecker.exe');
});

test('failure scenarios break the manifest the way they say', async () => {
	await scenario('manifest_fails');
	assert.equal((await fetch(`${PROGRAM}/manifest.json`)).status, 500);
	assert.equal((await fetch(`${PROGRAM}/manifest.json.sig`)).status, 500);

	await scenario('manifest_bad_signature');
	const manifest = await fetch(`${PROGRAM}/manifest.json`);
	const signature = await fetch(`${PROGRAM}/manifest.json.sig`);
	assert.equal(manifest.status, 200);
	assert.equal(crypto.verify('sha256', manifest.body, publicKey, signature.body), false);

	await scenario('updater_bad_digest');
	const m = JSON.parse((await fetch(`${PROGRAM}/manifest.json`)).body);
	const program = await fetch(`${PROGRAM}/additional_install_files/updater/filechecker.exe`);
	assert.notEqual(sha256(program.body), m.sha256['/additional_install_files/updater/filechecker.exe']);

	assert.equal((await fetch(`${PROGRAM}/../../../etc/passwd`)).status, 404);
	assert.equal((await fetch(`${PROGRAM}/installer/other.exe`)).status, 404);
});

test('the studio channel files carry a SHA-512 signature in hex', async () => {
	for (const name of ['branches.json', 'manifest.json', 'whatsnew.json']) {
		const r = await fetch(`/studio-update/${name}`);
		assert.equal(r.status, 200, name);
		const signature = Buffer.from(r.headers['x-signature'], 'hex');
		assert.ok(crypto.verify('sha512', r.body, publicKey, signature), name);
		JSON.parse(r.body);
	}
	assert.equal((await fetch('/studio-update/manifest_beta.json')).status, 404);
	await scenario('manifest_bad_signature');
	const bad = await fetch('/studio-update/manifest.json');
	assert.equal(crypto.verify('sha512', bad.body, publicKey, Buffer.from(bad.headers['x-signature'], 'hex')), false);
});

test('the what\'s-new list names a page for 31.0 only under its scenario, signed like the other channel files', async () => {
	assert.deepEqual(JSON.parse((await fetch('/studio-update/whatsnew.json')).body), []);

	await scenario('whatsnew_page');
	const r = await fetch('/studio-update/whatsnew.json');
	assert.ok(crypto.verify('sha512', r.body, publicKey, Buffer.from(r.headers['x-signature'], 'hex')));
	const list = JSON.parse(r.body);
	assert.equal(list.length, 1);
	assert.equal(list[0].version, '31.0');
	assert.equal(list[0].increment, 1);
	assert.equal(list[0].os.linux, true);
	const page = await fetch(new URL(list[0].url).pathname);
	assert.equal(page.status, 200);
	assert.match(page.headers['content-type'], /^text\/html/);
	assert.match(page.body.toString(), /<title>What's New in 31.0<\/title>/);
});

test('static requests are logged for the tests that look at them', async () => {
	await fetch(`${PROGRAM}/manifest.json`);
	const log = (await control(standin.info, 'GET', 'requests')).json;
	assert.ok(log.some((r) => r.path === `${PROGRAM}/manifest.json`));
});
