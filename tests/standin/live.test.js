'use strict';
// Going live against the stand-in: each failing step of the start as a scenario, and the record of lives that exist
// and that were ended.

const { describe, test, before, after, beforeEach } = require('node:test');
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

const CREATE = { video_width: 1280, video_height: 720, device_type: 0 };

async function token() {
	return (await signIn(base)).jwttoken.access_token;
}

async function lives() {
	return (await control(standin.info, 'GET', 'lives')).json;
}

async function scenario(name, count) {
	const r = await control(standin.info, 'POST', 'scenario', { name, count });
	assert.equal(r.status, 200, JSON.stringify(r.json));
}

describe('the create step', () => {
	test('each failing scenario answers as the studio expects and creates no live', async () => {
		const cases = [
			{ name: 'stream_refused', status: 500, check: (j) => assert.equal(j.error, 'internal_server_error') },
			{ name: 'stream_sanction', status: 200, check: (j) => {
				assert.equal(j.stream, undefined);
				assert.equal(j.sanction.sanction_type_cd, '21');
				assert.ok(j.sanction.title && j.sanction.content);
			} },
			{ name: 'stream_not_verified', status: 200, check: (j) => assert.deepEqual(j.meta, {
				error: { code: 'not_verified' } }) },
			{ name: 'stream_adults_only', status: 200, check: (j) => assert.deepEqual(j.meta, {
				error: { code: 'adults_only' } }) },
			{ name: 'stream_not_permitted', status: 200, check: (j) => assert.deepEqual(j.meta, {
				error: { code: 'not_permitted' } }) },
		];
		const t = await token();
		for (const c of cases) {
			await scenario(c.name, 1);
			const r = await api(base, 'POST', 'streams', { token: t, fields: CREATE });
			assert.equal(r.status, c.status, c.name);
			c.check(r.json);
			assert.deepEqual((await lives()).live, [], c.name);
			// The scenario was used up: the next create works.
			const next = await api(base, 'POST', 'streams', { token: t, fields: CREATE });
			assert.ok(next.json.stream, c.name);
			await api(base, 'DELETE', `streams/${next.json.stream.vod_key}`, { token: t });
		}
	});
});

describe('the steps after the create', () => {
	test('socket_fails and join_fails refuse their step only', async () => {
		const t = await token();
		const created = await api(base, 'POST', 'streams', { token: t, fields: CREATE });
		const vodKey = created.json.stream.vod_key;

		await scenario('socket_fails', 1);
		assert.equal((await api(base, 'POST', 'sockets', { token: t })).status, 503);
		assert.equal((await api(base, 'POST', 'sockets', { token: t })).status, 200);

		await scenario('join_fails', 1);
		const refused = await api(base, 'POST', `streams/${vodKey}/join`, { token: t, fields: { passwd: '' } });
		assert.equal(refused.status, 403);
		assert.equal(refused.json.error, 'writer_error');
		const joined = await api(base, 'POST', `streams/${vodKey}/join`, { token: t, fields: { passwd: '' } });
		assert.equal(joined.status, 200);
		assert.equal(joined.json.stream.nick, '타빅스데모');
		assert.deepEqual((await lives()).live.map((l) => l.vod_key), [vodKey]);
	});
});

describe('a private live', () => {
	test('takes the password stored with the settings it was created under, also after a live update', async () => {
		const t = await token();
		const save = { is_boilerplate_text: 'N', datastring: [], vozo_contest_yn: 'N', vozo_excel_yn: 'N',
			contest_bj: [], is_adult: 'N', kind: '1', max_viewer: 100, subject: '', theme_cd: 'T01',
			is_top_viewer: 'Y', is_fanlank: 'Y', is_host_visit: 'Y', is_sponsor: 'Y', is_tts: 'N',
			allow_fan_chatting_level: 0, vozo_broadcast_time: 0, passwd: '4821' };
		assert.equal((await api(base, 'PUT', 'sites/2/broadcast-setting/user-boilerplate-text-proc',
			{ token: t, fields: save })).status, 200);
		const vodKey = (await api(base, 'POST', 'streams', { token: t, fields: CREATE })).json.stream.vod_key;
		const join = (passwd) => api(base, 'POST', `streams/${vodKey}/join`, { token: t, fields: { passwd } });
		for (const wrong of ['', '1234']) {
			const refused = await join(wrong);
			assert.equal(refused.status, 400, wrong);
			assert.deepEqual(refused.json, { error: 'invalid_request', ref: 'invalid_passwd' });
		}
		assert.equal((await join('4821')).status, 200);
		// Made public during the live: the join no longer needs one.
		assert.equal((await api(base, 'PUT', 'sites/2/broadcast-setting/vozo-setting-update', { token: t, fields: {
			bj_user_key: 6000000001, vod_key: vodKey, max_viewer: 100, theme_cd: 'T01', subject: '', is_tts: 'N',
			passwd: '' } })).status, 200);
		assert.equal((await join('')).status, 200);
	});
});

describe('test scenarios of the join and the create', () => {
	test('join_restricted answers the join with a refusal and its message, once', async () => {
		const t = await token();
		const vodKey = (await api(base, 'POST', 'streams', { token: t, fields: CREATE })).json.stream.vod_key;
		await scenario('join_restricted', 1);
		const join = () => api(base, 'POST', `streams/${vodKey}/join`, { token: t, fields: { passwd: '' } });
		const restricted = await join();
		assert.equal(restricted.status, 200);
		assert.equal(restricted.json.restrict.state, true);
		assert.ok(restricted.json.restrict.msg);
		assert.deepEqual((await join()).json.restrict, { state: false, msg: '' });
	});

	test('stream_late_reply creates the live at once and answers only after its delay, even to nobody', async () => {
		const t = await token();
		const r = await control(standin.info, 'POST', 'scenario', { name: 'stream_late_reply', count: 2,
			delay_ms: 600 });
		assert.equal(r.status, 200);
		const started = Date.now();
		const pending = api(base, 'POST', 'streams', { token: t, fields: CREATE });
		await new Promise((done) => setTimeout(done, 200));
		assert.equal((await lives()).live.length, 1, 'the live exists while its reply is held');
		const reply = await pending;
		assert.ok(Date.now() - started >= 550);
		assert.equal(reply.json.stream.vod_key, (await lives()).live[0].vod_key);
		// A client that gives up before the answer still leaves the live it asked for.
		await assert.rejects(api(base, 'POST', 'streams', { token: t, fields: CREATE, timeoutMs: 100 }));
		assert.equal((await lives()).live.length, 2);
		const bad = await control(standin.info, 'POST', 'scenario', { name: 'stream_late_reply', delay_ms: -1 });
		assert.equal(bad.status, 400);
	});
});

describe('held replies', () => {
	test('a held create is released early on request and tells whether its client still waited', async () => {
		const t = await token();
		await control(standin.info, 'POST', 'scenario', { name: 'stream_late_reply', count: 2, delay_ms: 80000 });
		const waited = api(base, 'POST', 'streams', { token: t, fields: CREATE });
		await assert.rejects(api(base, 'POST', 'streams', { token: t, fields: CREATE, timeoutMs: 200 }));
		await new Promise((done) => setTimeout(done, 100));
		const before = (await control(standin.info, 'GET', 'held')).json;
		assert.deepEqual(before.map((h) => [h.path, h.ms, h.client_gone, h.delivered]),
			[['/v2/streams', 80000, false, false], ['/v2/streams', 80000, true, false]]);
		assert.ok(before[1].client_gone_after_ms >= 150);
		assert.equal((await control(standin.info, 'POST', 'held/release', {})).json.released, 2);
		const reply = await waited;
		assert.ok(reply.json.stream.vod_key > 0);
		const after = (await control(standin.info, 'GET', 'held')).json;
		assert.deepEqual(after.map((h) => h.delivered), [true, true]);
		assert.equal((await control(standin.info, 'POST', 'held/release', {})).json.released, 0);
		await control(standin.info, 'POST', 'reset', {});
		assert.deepEqual((await control(standin.info, 'GET', 'held')).json, []);
	});
});

describe('GET /_control/lives', () => {
	test('lists the lives that exist and those ended, and forgets both at reset', async () => {
		const t = await token();
		const first = (await api(base, 'POST', 'streams', { token: t, fields: CREATE })).json.stream;
		const second = (await api(base, 'POST', 'streams', { token: t, fields: CREATE })).json.stream;
		assert.deepEqual((await api(base, 'DELETE', `streams/${first.vod_key}`, { token: t })).json, {});
		// A refused end (unknown live) is not recorded as ended.
		assert.equal((await api(base, 'DELETE', 'streams/1', { token: t })).status, 404);

		const now = await lives();
		assert.deepEqual(now.live.map((l) => l.vod_key), [second.vod_key]);
		assert.deepEqual(now.destroyed.map((l) => l.vod_key), [first.vod_key]);
		assert.ok(second.rtmp_push_url.endsWith(`/${now.live[0].stream_key}`));

		await control(standin.info, 'POST', 'reset', {});
		assert.deepEqual(await lives(), { live: [], destroyed: [] });
	});
});
