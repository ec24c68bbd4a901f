'use strict';
// The kit overlay pages: one page per overlay type and member, nothing for other paths, types, members or methods.

const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { startStandin, request, readCa } = require('./helpers');

let standin;
before(async () => {
	standin = await startStandin();
});
after(() => standin.stop());

const DEMO_HOST = '6000000001';

test('each overlay type has a page for a member, on both listeners', async () => {
	const ca = readCa(standin.info);
	for (const base of [standin.info.http, standin.info.https]) {
		for (const type of ['alert', 'ticker', 'goal']) {
			const r = await request(`${base}/kit/${type}/${DEMO_HOST}`, { ca });
			assert.equal(r.status, 200, `${base} ${type}`);
			assert.match(r.headers['content-type'], /^text\/html/);
			assert.match(r.text, new RegExp(`data-type="${type}" data-user-key="${DEMO_HOST}"`));
		}
	}
	// Another member gets a page of their own.
	const viewer = await request(`${standin.info.http}/kit/goal/6000000002`);
	assert.equal(viewer.status, 200);
	assert.match(viewer.text, /data-user-key="6000000002"/);
});

test('other paths, types, members and methods get no page', async () => {
	const cases = [
		{ path: `/kit/banner/${DEMO_HOST}`, status: 404 },
		{ path: '/kit/alert/1', status: 404 },
		{ path: '/kit/alert/', status: 404 },
		{ path: '/kit/alert', status: 404 },
		{ path: '/kit', status: 404 },
		{ path: `/kit/alert/${DEMO_HOST}/more`, status: 404 },
		{ path: `/kit/alert/${DEMO_HOST}x`, status: 404 },
		{ path: '/kit/alert/99999999999999999999999', status: 404 },
		{ path: `/kit/ALERT/${DEMO_HOST}`, status: 404 },
		{ path: `/kit/alert/${DEMO_HOST}`, method: 'POST', status: 405 },
		{ path: `/kit/alert/${DEMO_HOST}`, method: 'DELETE', status: 405 },
	];
	for (const c of cases) {
		const r = await request(`${standin.info.http}${c.path}`, { method: c.method || 'GET' });
		assert.equal(r.status, c.status, `${c.method || 'GET'} ${c.path}`);
		assert.doesNotMatch(r.text, /<html/, c.path);
	}
});
