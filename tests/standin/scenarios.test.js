'use strict';
// The scenario switch: each scenario's effect, how its count runs out, and what it leaves alone.

const { test, before, after, beforeEach } = require('node:test');
const assert = require('node:assert/strict');
const { startStandin, api, control, signIn } = require('./helpers');

let standin;
let base;
before(async () => {
	standin = await startStandin();
	base = standin.info.http;
});
after(() => standin.stop());
beforeEach(() => control(standin.info, 'POST', 'reset', {}));

const scenario = (name, count) => control(standin.info, 'POST', 'scenario', count === undefined ? { name } :
	{ name, count });
const login = (fields = {}) => api(base, 'POST', 'sites/2/user/login-proc', { fields: { mode: 'id', id: 'tavixdemo',
	pass: 'Demo1234!', phone_country_num: 'KR_82', phone: '', ...fields } });

test('sign-in scenarios force their outcome', async () => {
	const cases = [
		{ name: 'wrong_password', check: (r) => assert.equal(r.json.error, 'invalid_login') },
		{ name: 'unknown_member', check: (r) => assert.equal(r.json.error, 'not_found_member') },
		{ name: 'sanctioned', check: (r) => {
			assert.equal(r.json.sanction_info.sanction_yn, 'Y');
			assert.notEqual(r.json.sanction_info.sanction_msg, '');
		} },
		{ name: 'non_host', check: (r) => {
			assert.equal(r.json.member_group_list[0].bj_type_cd, 0);
			assert.ok(r.json.jwttoken.access_token);
		} },
		{ name: 'no_member', check: (r) => {
			assert.deepEqual(r.json.member_group_list, []);
			assert.ok(r.json.jwttoken.access_token);
		} },
		{ name: 'no_token', check: (r) => {
			assert.equal(r.json.member_group_list.length, 1);
			assert.equal(r.json.jwttoken, undefined);
		} },
	];
	for (const c of cases) {
		await control(standin.info, 'POST', 'reset', {});
		assert.equal((await scenario(c.name)).status, 200);
		// Without a count the scenario holds for every sign-in, whatever the credentials.
		for (const fields of [{}, { id: 'someone99', pass: 'Other123!' }]) {
			const r = await login(fields);
			await c.check(r);
		}
		const social = await api(base, 'GET', 'sites/2/user/login-social-proc',
			{ fields: { reg_method_cd: 'K', id: '20250001' } });
		c.check(social);
	}
});

test('a count limits a scenario to that many affected requests', async () => {
	await scenario('wrong_password', 2);
	// Requests the scenario does not touch do not use it up.
	assert.equal((await api(base, 'GET', 'sites/2/initialize/check-latest-app-versions',
		{ fields: { platform: 'P' } })).status, 200);
	assert.equal((await login()).json.error, 'invalid_login');
	assert.equal((await login()).json.error, 'invalid_login');
	assert.ok((await login()).json.jwttoken);
	const state = (await control(standin.info, 'GET', 'state')).json;
	assert.equal(state.scenario, 'normal');
});

test('"normal" and a reset end a scenario', async () => {
	await scenario('unknown_member');
	await scenario('normal');
	assert.ok((await login()).json.jwttoken);
	await scenario('unknown_member');
	await control(standin.info, 'POST', 'reset', {});
	assert.ok((await login()).json.jwttoken);
});

test('unknown scenarios and bad counts are refused', async () => {
	for (const body of [{ name: 'no_such_thing' }, { name: 'slow', count: -1 }, { name: 'slow', count: 1.5 },
		{ name: 'slow', count: '2' }, {}])
		assert.equal((await control(standin.info, 'POST', 'scenario', body)).status, 400, JSON.stringify(body));
	assert.equal((await control(standin.info, 'GET', 'state')).json.scenario, 'normal');
});

test('expired_token: old tokens get 401, a refreshed token works', async () => {
	const pair = (await signIn(base)).jwttoken;
	await scenario('expired_token');
	const expired = await api(base, 'POST', 'sockets', { token: pair.access_token });
	assert.equal(expired.status, 401);
	assert.equal(expired.json.error, 'proc_auth_error');
	const fresh = (await api(base, 'POST', 'sites/2/token/issuetoken',
		{ fields: { refresh_token: pair.refresh_token } })).json.access_token;
	assert.equal((await api(base, 'POST', 'sockets', { token: fresh })).status, 200);
	// Tokens of later sign-ins work too.
	assert.equal((await api(base, 'POST', 'sockets', { token: (await signIn(base)).jwttoken.access_token })).status,
		200);
});

test('expired_token with a count: that many authenticated requests get 401 whatever the token', async () => {
	const pair = (await signIn(base)).jwttoken;
	await scenario('expired_token', 2);
	assert.equal((await api(base, 'POST', 'sockets', { token: pair.access_token })).status, 401);
	// Unauthenticated requests are not counted.
	const refreshed = await api(base, 'POST', 'sites/2/token/issuetoken', { fields: { refresh_token: pair.refresh_token } });
	assert.equal((await api(base, 'POST', 'sockets', { token: refreshed.json.access_token })).status, 401);
	assert.equal((await api(base, 'POST', 'sockets', { token: refreshed.json.access_token })).status, 200);
	assert.equal((await api(base, 'POST', 'sockets', { token: pair.access_token })).status, 200);
});

test('refresh_fails: authenticated requests get 401 and the refresh is refused', async () => {
	const pair = (await signIn(base)).jwttoken;
	await scenario('refresh_fails', 1);
	assert.equal((await api(base, 'GET', 'sites/2/user/favorite-count', { token: pair.access_token })).status, 401);
	const refused = await api(base, 'POST', 'sites/2/token/issuetoken', { fields: { refresh_token: pair.refresh_token } });
	assert.equal(refused.status, 401);
	assert.equal(refused.json.access_token, undefined);
	// The count was the one refused refresh; afterwards everything works again.
	assert.equal((await api(base, 'GET', 'sites/2/user/favorite-count', { token: pair.access_token })).status, 200);
});

test('server_error answers 500 with an HTML page, malformed_json 200 with broken JSON', async () => {
	await scenario('server_error', 1);
	const broken = await api(base, 'GET', 'sites/2/initialize/check-latest-app-versions', { fields: { platform: 'P' } });
	assert.equal(broken.status, 500);
	assert.match(broken.headers['content-type'], /text\/html/);
	assert.match(broken.text, /^<!DOCTYPE html>/);
	await scenario('malformed_json', 1);
	const malformed = await login();
	assert.equal(malformed.status, 200);
	assert.equal(malformed.json, undefined);
	assert.match(malformed.headers['content-type'], /application\/json/);
	assert.ok((await login()).json.jwttoken);
});

test('slow holds the reply back; the next request is answered', async () => {
	await scenario('slow', 1);
	const held = api(base, 'POST', 'sites/2/user/login-proc', { timeoutMs: 1500,
		fields: { mode: 'id', id: 'tavixdemo', pass: 'Demo1234!' } });
	await assert.rejects(held, /timed out/);
	assert.ok((await login()).json.jwttoken);
});

test('wrong_content_type answers 200 with a web page, trickle_reply sends the reply a byte at a time', async () => {
	await scenario('wrong_content_type', 1);
	const page = await login();
	assert.equal(page.status, 200);
	assert.match(page.headers['content-type'], /^text\/html/);
	assert.match(page.text, /^<!DOCTYPE html>/);
	assert.ok((await login()).json.jwttoken, 'the count ran out');

	assert.equal((await control(standin.info, 'POST', 'scenario', { name: 'trickle_reply', count: 1,
		delay_ms: 300 })).status, 200);
	// The head comes at once, the body in one piece per byte; together they are the real reply.
	const chunks = await new Promise((resolve, reject) => {
		const body = JSON.stringify({ mode: 'id', id: 'tavixdemo', pass: 'Demo1234!', phone_country_num: 'KR_82',
			phone: '' });
		const req = require('node:http').request(`${base}/v2/sites/2/user/login-proc`, { method: 'POST',
			headers: { 'Content-Type': 'application/json', 'Content-Length': Buffer.byteLength(body),
				'x-user-agent': 'rivezuza_vad/DESKTOPAPP//1.0.0/kr/ko/N/10' } }, (res) => {
			const parts = [];
			res.on('data', (d) => parts.push(d));
			res.on('end', () => resolve({ status: res.statusCode, parts, length: res.headers['content-length'] }));
		});
		req.on('error', reject);
		req.end(body);
	});
	assert.equal(chunks.status, 200);
	const whole = Buffer.concat(chunks.parts);
	assert.equal(String(whole.length), chunks.length);
	assert.ok(chunks.parts.length > whole.length / 2, `${chunks.parts.length} pieces for ${whole.length} bytes`);
	assert.ok(JSON.parse(whole.toString('utf8')).jwttoken.access_token);
});
