'use strict';
// The test CA and server certificate made for the stand-in's HTTPS listener.

const { test } = require('node:test');
const assert = require('node:assert/strict');
const crypto = require('node:crypto');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { ensureCerts } = require('../../service-standin/lib/certs');

function scratch() {
	return fs.mkdtempSync(path.join(os.tmpdir(), 'standin-certs-test-'));
}

test('a CA and a server certificate for localhost and 127.0.0.1 signed by it', () => {
	const dir = scratch();
	try {
		const files = ensureCerts(path.join(dir, 'state'));
		const ca = new crypto.X509Certificate(fs.readFileSync(files.ca));
		const cert = new crypto.X509Certificate(fs.readFileSync(files.cert));
		assert.ok(ca.ca);
		assert.ok(!cert.ca);
		assert.ok(cert.checkIssued(ca));
		assert.ok(cert.verify(ca.publicKey));
		assert.equal(cert.checkHost('localhost'), 'localhost');
		assert.equal(cert.checkIP('127.0.0.1'), '127.0.0.1');
		assert.equal(cert.checkHost('example.com'), undefined);
		const key = crypto.createPrivateKey(fs.readFileSync(files.key));
		assert.ok(cert.checkPrivateKey(key));
		assert.equal(fs.statSync(files.key).mode & 0o777, 0o600);
		assert.equal(fs.statSync(path.join(dir, 'state', 'ca.key')).mode & 0o777, 0o600);
	} finally {
		fs.rmSync(dir, { recursive: true, force: true });
	}
});

test('kept when present and valid, made again when broken', () => {
	const dir = scratch();
	try {
		const files = ensureCerts(dir);
		const first = fs.readFileSync(files.cert, 'utf8');
		ensureCerts(dir);
		assert.equal(fs.readFileSync(files.cert, 'utf8'), first);
		fs.writeFileSync(files.cert, 'not a certificate');
		ensureCerts(dir);
		const remade = new crypto.X509Certificate(fs.readFileSync(files.cert));
		assert.ok(remade.checkIssued(new crypto.X509Certificate(fs.readFileSync(files.ca))));
		assert.deepEqual(fs.readdirSync(dir).sort(), ['ca.key', 'ca.pem', 'server.key', 'server.pem']);
	} finally {
		fs.rmSync(dir, { recursive: true, force: true });
	}
});
