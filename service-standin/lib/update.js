'use strict';
// Update side of the stand-in: the version check answer, the static-content host of the program's own update files
// (the manifest, the updater program and archive, the installer) and the studio's update channel (branches, manifest
// and what's-new, each signed in an X-Signature header). The program's manifest is served as the service serves it:
// no digest, no signature. A signed channel (a detached "manifest.json.sig" and per-file SHA-256 digests in the
// manifest) is an option turned on through POST /_control/update {"signed": true}.

const fs = require('node:fs');
const path = require('node:path');
const zlib = require('node:zlib');
const crypto = require('node:crypto');
const { execFileSync } = require('node:child_process');
const { send, sendJson } = require('./http');

const PROGRAM_VERSION = '1.1.7';
const PROGRAM_BASE = '/upload/window_program/tavixlive';
const CHANNEL_BASE = '/studio-update/';
const SCENARIOS = ['version_differs', 'version_fails', 'version_no_info', 'update_optional', 'update_forced',
	'manifest_fails', 'manifest_bad_signature', 'updater_bad_digest', 'whatsnew_page', 'manifest_huge',
	'installer_huge'];
// The size of the manifest of the scenario manifest_huge, made as it is sent.
const HUGE_MANIFEST_BYTES = 400 * 1024 * 1024;

const UPDATER_PROGRAM = Buffer.from('MZ\0tavixlive stand-in updater program\n');
const INSTALLER = Buffer.from('MZ\0tavixlive stand-in installer 1.2.0\n'.repeat(2048));

/** Makes the key pair that signs the update files in stateDir (update.key private, update-public.pem public). */
function ensureUpdateKeys(stateDir) {
	const files = { key: path.join(stateDir, 'update.key'), pub: path.join(stateDir, 'update-public.pem') };
	if (fs.existsSync(files.key) && fs.existsSync(files.pub))
		return files;
	fs.mkdirSync(stateDir, { recursive: true, mode: 0o700 });
	const scratch = fs.mkdtempSync(path.join(stateDir, '.update-key-'));
	try {
		const key = path.join(scratch, 'update.key');
		execFileSync('openssl', ['genpkey', '-algorithm', 'RSA', '-pkeyopt', 'rsa_keygen_bits:3072', '-out', key],
			{ stdio: ['ignore', 'ignore', 'pipe'] });
		execFileSync('openssl', ['pkey', '-in', key, '-pubout', '-out', path.join(scratch, 'update-public.pem')],
			{ stdio: ['ignore', 'ignore', 'pipe'] });
		fs.chmodSync(key, 0o600);
		// Another stand-in may have made a pair meanwhile: the first complete pair stays.
		if (!fs.existsSync(files.key) || !fs.existsSync(files.pub)) {
			fs.renameSync(path.join(scratch, 'update-public.pem'), files.pub + '.new');
			fs.renameSync(key, files.key + '.new');
			fs.renameSync(files.pub + '.new', files.pub);
			fs.renameSync(files.key + '.new', files.key);
		}
	} finally {
		fs.rmSync(scratch, { recursive: true, force: true });
	}
	return files;
}

const CRC_TABLE = (() => {
	const t = new Uint32Array(256);
	for (let n = 0; n < 256; n++) {
		let c = n;
		for (let k = 0; k < 8; k++)
			c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
		t[n] = c >>> 0;
	}
	return t;
})();

function crc32(buf) {
	let c = 0xffffffff;
	for (const b of buf)
		c = CRC_TABLE[(c ^ b) & 0xff] ^ (c >>> 8);
	return (c ^ 0xffffffff) >>> 0;
}

/** A ZIP archive of the entries [{name, data}], deflated. */
function zipArchive(entries) {
	const locals = [];
	const centrals = [];
	let offset = 0;
	for (const { name, data } of entries) {
		const nameBuf = Buffer.from(name, 'utf8');
		const packed = zlib.deflateRawSync(data);
		const crc = crc32(data);
		const local = Buffer.alloc(30);
		local.writeUInt32LE(0x04034b50, 0);
		local.writeUInt16LE(20, 4);
		local.writeUInt16LE(8, 8);
		local.writeUInt32LE(crc, 14);
		local.writeUInt32LE(packed.length, 18);
		local.writeUInt32LE(data.length, 22);
		local.writeUInt16LE(nameBuf.length, 26);
		const central = Buffer.alloc(46);
		central.writeUInt32LE(0x02014b50, 0);
		central.writeUInt16LE(20, 4);
		central.writeUInt16LE(20, 6);
		central.writeUInt16LE(8, 10);
		central.writeUInt32LE(crc, 16);
		central.writeUInt32LE(packed.length, 20);
		central.writeUInt32LE(data.length, 24);
		central.writeUInt16LE(nameBuf.length, 28);
		central.writeUInt32LE(offset, 42);
		locals.push(local, nameBuf, packed);
		centrals.push(central, nameBuf);
		offset += local.length + nameBuf.length + packed.length;
	}
	const centralBuf = Buffer.concat(centrals);
	const end = Buffer.alloc(22);
	end.writeUInt32LE(0x06054b50, 0);
	end.writeUInt16LE(entries.length, 8);
	end.writeUInt16LE(entries.length, 10);
	end.writeUInt32LE(centralBuf.length, 12);
	end.writeUInt32LE(offset, 16);
	return Buffer.concat([...locals, centralBuf, end]);
}

const UPDATER_ZIP = zipArchive([{ name: 'filechecker.exe', data: UPDATER_PROGRAM }]);

function sha256(buf) {
	return crypto.createHash('sha256').update(buf).digest('hex');
}

/** The signing key of the state folder, loaded once. */
function signingKey(service) {
	if (!service.updateKey) {
		const files = ensureUpdateKeys(service.options.stateDir || path.join(__dirname, '..', 'state'));
		service.updateKey = crypto.createPrivateKey(fs.readFileSync(files.key));
	}
	return service.updateKey;
}

/** Whether the program's channel offers its signature and digests: when turned on, and under the two scenarios that
 * spoil one of them. */
function signedChannel(service) {
	return service.updateSigned || service.scenarioIs(['manifest_bad_signature', 'updater_bad_digest']);
}

/** The program's update manifest as the scenario has it; base is the host's address. */
function programManifest(service, base) {
	let version = PROGRAM_VERSION;
	let versionMin = '1.0.0';
	if (service.scenarioIs(['update_optional', 'updater_bad_digest']))
		version = '1.2.0';
	if (service.scenarioIs(['update_forced'])) {
		version = '2.0.0';
		versionMin = '2.0.0';
	}
	const program = service.scenarioIs(['updater_bad_digest']) ? Buffer.from('another program') : UPDATER_PROGRAM;
	const manifest = {
		version,
		version_min: versionMin,
		installer: `${base}${PROGRAM_BASE}/installer/tavixlive-setup-${version}.exe`,
		// The packages name no files: a build installs nothing into the program-files folder.
		packages: [{ name: 'plugin', path: '/', files: [] }, { name: 'faceunity', path: '/', files: [] }],
	};
	if (signedChannel(service)) {
		manifest.sha256 = {
			'/additional_install_files/updater/filechecker.exe': sha256(program),
			'/additional_install_files/updater.zip': sha256(UPDATER_ZIP),
			installer: sha256(INSTALLER),
		};
	}
	return manifest;
}

/** POST /_control/update: {"signed": bool} turns the signed channel on or off (off again after a reset). */
function control(service, body) {
	if (typeof body.signed !== 'boolean')
		return { status: 400, body: { error: 'signed must be true or false' } };
	service.updateSigned = body.signed;
	return { status: 200, body: { signed: service.updateSigned } };
}

/** GET /_control/update: the signed switch and how much of the huge manifests the clients took before they left. */
function snapshot(service) {
	return { signed: !!service.updateSigned, huge_manifest_bytes_sent: service.hugeManifestBytesSent || 0 };
}

/** Sends a manifest of HUGE_MANIFEST_BYTES without announcing its length: a valid start, then white space, made as
 * the client takes it (never held whole), until the client leaves. */
function sendHugeManifest(service, res) {
	res.writeHead(200, { 'Content-Type': 'application/json', 'Cache-Control': 'no-store' });
	const head = Buffer.from(`{"version":"${PROGRAM_VERSION}","version_min":"1.0.0","installer":"x","packages":[],"pad":"`);
	const tail = Buffer.from('"}');
	const chunk = Buffer.alloc(1024 * 1024, 0x20);
	let left = HUGE_MANIFEST_BYTES - head.length - tail.length;
	service.hugeManifestBytesSent = 0;
	const count = (n) => {
		service.hugeManifestBytesSent += n;
	};
	let closed = false;
	res.on('close', () => {
		closed = true;
	});
	const pump = () => {
		while (!closed && left > 0) {
			const piece = left >= chunk.length ? chunk : chunk.subarray(0, left);
			left -= piece.length;
			count(piece.length);
			if (!res.write(piece)) {
				res.once('drain', pump);
				return;
			}
		}
		if (!closed) {
			count(tail.length);
			res.end(tail);
		}
	};
	count(head.length);
	res.write(head);
	pump();
}

function manifestBody(service, base) {
	return Buffer.from(JSON.stringify(programManifest(service, base), null, '\t'));
}

/** The page the what's-new list names under the scenario whatsnew_page. */
const WHATSNEW_PAGE = '<!DOCTYPE html><html><head><meta charset="utf-8"><title>What\'s New in 31.0</title></head>' +
	'<body style="font-family:sans-serif;background:#20232a;color:#eee"><h1>What\'s New in 31.0</h1>' +
	'<p id="entry">Browser docks and this page now run on the studio\'s own browser plug-in.</p></body></html>';

function studioChannelFiles(service, base) {
	return {
		'branches.json': [{ name: 'stable', display_name: 'Stable', description: '', enabled: true, visible: true,
			windows: true, macos: true, linux: true }],
		'manifest.json': { packages: [], version_major: 31, version_minor: 0, version_patch: 3, beta: 0, rc: 0,
			commit: '', vc2019_redist_x64: '', notes: 'No changes.' },
		'whatsnew.json': service.scenarioIs(['whatsnew_page']) ? [{ version: '31.0', Beta: 0, RC: 0,
			url: `${base}${CHANNEL_BASE}whatsnew/31.0.html`, increment: 1,
			os: { windows: true, macos: true, linux: true } }] : [],
	};
}

/** Answers GET check-latest-app-versions: the running version unless a version scenario says otherwise. */
function appVersion(service, fail, fields, webUrl) {
	if (fields.platform !== 'P')
		fail(400, 'invalid_request', 'invalid_type');
	const forced = service.takeScenario(['version_differs', 'version_fails', 'version_no_info']);
	if (forced === 'version_fails')
		fail(503, 'service_unavailable', '');
	if (forced === 'version_no_info')
		return {};
	return { latestAppVersionInfo: {
		avi_id: 31, avi_site_key: 2, avi_platform: 'P', avi_store_type: 'WEB', avi_version_code: 10,
		avi_version_name: forced === 'version_differs' ? '1.1.8' : PROGRAM_VERSION, avi_package_name: 'tavixlive',
		avi_state: 1, avi_force_update: 'N', avi_msg_title: '', avi_msg_contents: '', avi_msg_proc: '',
		avi_msg_url: '', avi_down_url: `${webUrl || ''}/download`, avi_create_dt: '2026-01-01 00:00:00',
		avi_update_dt: '2026-01-01 00:00:00', au_key: 1 } };
}

/** REST routes of this module, ahead of the service's own table. */
function routes(service, fail) {
	return [
		['GET', /^sites\/(\d+)\/initialize\/check-latest-app-versions$/, false,
			({ fields }) => appVersion(service, fail, fields, service.urls.web)],
	];
}

/** Serves the static update files; false when the path is not one of them. */
function serveStatic(service, listener, req, res, url) {
	const p = url.pathname;
	if (!p.startsWith(PROGRAM_BASE + '/') && !p.startsWith(CHANNEL_BASE))
		return false;
	service.logRequest(listener, req, url, Buffer.alloc(0));
	if (req.method !== 'GET') {
		sendJson(res, 405, { error: 'method_not_allowed' });
		return true;
	}
	const base = `${listener === 'https' ? 'https' : 'http'}://${req.headers.host}`;
	const octets = 'application/octet-stream';
	if (p === `${CHANNEL_BASE}whatsnew/31.0.html`) {
		send(res, 200, Buffer.from(WHATSNEW_PAGE), 'text/html; charset=utf-8');
		return true;
	}
	if (p.startsWith(CHANNEL_BASE)) {
		const body = studioChannelFiles(service, base)[p.slice(CHANNEL_BASE.length)];
		if (body === undefined) {
			sendJson(res, 404, { error: 'not_found' });
			return true;
		}
		const data = Buffer.from(JSON.stringify(body));
		const signature = crypto.sign('sha512', service.scenarioIs(['manifest_bad_signature']) ?
			Buffer.from('other') : data, signingKey(service)).toString('hex');
		res.writeHead(200, { 'Content-Type': 'application/json', 'Content-Length': data.length,
			'X-Signature': signature, 'Cache-Control': 'no-store' });
		res.end(data);
		return true;
	}
	const name = p.slice(PROGRAM_BASE.length);
	if (name === '/manifest.json' || name === '/manifest.json.sig') {
		if (service.scenarioIs(['manifest_fails'])) {
			send(res, 500, '<!DOCTYPE html><html><body><h1>Internal Server Error</h1></body></html>',
				'text/html; charset=utf-8');
			return true;
		}
		if (name === '/manifest.json' && service.scenarioIs(['manifest_huge'])) {
			sendHugeManifest(service, res);
			return true;
		}
		const body = manifestBody(service, base);
		if (name === '/manifest.json') {
			send(res, 200, body, 'application/json');
		} else if (!signedChannel(service)) {
			sendJson(res, 404, { error: 'not_found' });
		} else {
			const signed = service.scenarioIs(['manifest_bad_signature']) ?
				Buffer.concat([body, Buffer.from(' ')]) : body;
			send(res, 200, crypto.sign('sha256', signed, signingKey(service)), octets);
		}
		return true;
	}
	if (name === '/additional_install_files/updater/filechecker.exe') {
		send(res, 200, UPDATER_PROGRAM, octets);
		return true;
	}
	if (name === '/additional_install_files/updater.zip') {
		send(res, 200, UPDATER_ZIP, 'application/zip');
		return true;
	}
	if (/^\/installer\/tavixlive-setup-[0-9.]+\.exe$/.test(name) && service.scenarioIs(['installer_huge'])) {
		// Declares 2 GB, sends its first 64 KB and holds the rest until the client leaves.
		res.writeHead(200, { 'Content-Type': octets, 'Content-Length': 2 * 1024 * 1024 * 1024,
			'Cache-Control': 'no-store' });
		res.write(INSTALLER.subarray(0, 64 * 1024));
		return true;
	}
	if (/^\/installer\/tavixlive-setup-[0-9.]+\.exe$/.test(name)) {
		// Sent without a length so the client sees a download of unknown size.
		res.writeHead(200, { 'Content-Type': octets, 'Cache-Control': 'no-store' });
		res.end(INSTALLER);
		return true;
	}
	sendJson(res, 404, { error: 'not_found' });
	return true;
}

module.exports = { SCENARIOS, PROGRAM_VERSION, PROGRAM_BASE, CHANNEL_BASE, ensureUpdateKeys, zipArchive, routes,
	serveStatic, control, snapshot, programManifest, UPDATER_PROGRAM, UPDATER_ZIP, INSTALLER };

if (require.main === module)
	ensureUpdateKeys(process.argv[2] || path.join(__dirname, '..', 'state'));
