'use strict';
// Makes the test CA and the HTTPS server certificate of the stand-in with the openssl command line tool.

const fs = require('node:fs');
const path = require('node:path');
const os = require('node:os');
const crypto = require('node:crypto');
const { execFileSync } = require('node:child_process');

function openssl(args, cwd) {
	execFileSync('openssl', args, { cwd, stdio: ['ignore', 'ignore', 'pipe'] });
}

function stillValid(certFile) {
	try {
		const cert = new crypto.X509Certificate(fs.readFileSync(certFile));
		return Date.parse(cert.validTo) > Date.now() + 24 * 60 * 60 * 1000;
	} catch {
		return false;
	}
}

function makeInto(dir) {
	openssl(['req', '-x509', '-newkey', 'ec', '-pkeyopt', 'ec_paramgen_curve:P-256', '-nodes', '-keyout', 'ca.key',
		'-out', 'ca.pem', '-days', '3650', '-subj', '/CN=tavixlive stand-in test CA', '-addext',
		'basicConstraints=critical,CA:TRUE', '-addext', 'keyUsage=critical,keyCertSign,cRLSign'], dir);
	openssl(['req', '-newkey', 'ec', '-pkeyopt', 'ec_paramgen_curve:P-256', '-nodes', '-keyout', 'server.key',
		'-out', 'server.csr', '-subj', '/CN=localhost'], dir);
	fs.writeFileSync(path.join(dir, 'server.ext'), 'subjectAltName=DNS:localhost,IP:127.0.0.1\n' +
		'basicConstraints=CA:FALSE\nkeyUsage=critical,digitalSignature\nextendedKeyUsage=serverAuth\n');
	openssl(['x509', '-req', '-in', 'server.csr', '-CA', 'ca.pem', '-CAkey', 'ca.key', '-CAcreateserial',
		'-out', 'server.pem', '-days', '825', '-extfile', 'server.ext'], dir);
	for (const f of ['server.csr', 'server.ext', 'ca.srl'])
		fs.rmSync(path.join(dir, f), { force: true });
}

/** Returns {ca, cert, key} paths in stateDir, making them first when missing or about to expire. */
function ensureCerts(stateDir) {
	const files = { ca: path.join(stateDir, 'ca.pem'), cert: path.join(stateDir, 'server.pem'),
		key: path.join(stateDir, 'server.key') };
	if (Object.values(files).every((f) => fs.existsSync(f)) && stillValid(files.cert) && stillValid(files.ca))
		return files;
	fs.mkdirSync(stateDir, { recursive: true, mode: 0o700 });
	// Stand-ins starting together make one set: the first takes the lock, the others wait and reuse its files.
	const lock = path.join(stateDir, '.making');
	for (let waited = 0;; waited += 100) {
		try {
			fs.mkdirSync(lock);
			break;
		} catch (e) {
			if (e.code !== 'EEXIST' || waited > 20000)
				break;
			Atomics.wait(new Int32Array(new SharedArrayBuffer(4)), 0, 0, 100);
		}
	}
	try {
		if (Object.values(files).every((f) => fs.existsSync(f)) && stillValid(files.cert))
			return files;
		makeSet(stateDir);
	} finally {
		fs.rmSync(lock, { recursive: true, force: true });
	}
	return files;
}

function makeSet(stateDir) {
	const scratch = fs.mkdtempSync(path.join(os.tmpdir(), 'standin-certs-'));
	try {
		makeInto(scratch);
		for (const name of ['ca.key', 'server.key', 'ca.pem', 'server.pem']) {
			fs.chmodSync(path.join(scratch, name), name.endsWith('.key') ? 0o600 : 0o644);
			fs.copyFileSync(path.join(scratch, name), path.join(stateDir, name + '.new'));
		}
		for (const name of ['ca.key', 'server.key', 'ca.pem', 'server.pem'])
			fs.renameSync(path.join(stateDir, name + '.new'), path.join(stateDir, name));
	} finally {
		fs.rmSync(scratch, { recursive: true, force: true });
	}
}

module.exports = { ensureCerts };

if (require.main === module) {
	const dir = process.argv[2] || path.join(__dirname, '..', 'state');
	ensureCerts(dir);
}
