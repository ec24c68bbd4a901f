'use strict';
// The stand-in's REST API: conventions, sign-in, the authenticated endpoints, tokens and the request log.

const { describe, test, before, after, beforeEach } = require('node:test');
const assert = require('node:assert/strict');
const { startStandin, request, api, control, signIn, readCa } = require('./helpers');

let standin;
let base;
before(async () => {
	standin = await startStandin();
	base = standin.info.http;
});
after(() => standin.stop());
beforeEach(() => control(standin.info, 'POST', 'reset', {}));

describe('listeners', () => {
	test('HTTPS answers with a certificate of the test CA for localhost', async () => {
		const ca = readCa(standin.info);
		const reply = await signIn(standin.info.https, 'tavixdemo', 'Demo1234!', ca);
		assert.equal(reply.member_group_list[0].id, 'tavixdemo');
		const root = await request(`${standin.info.https}/`, { ca });
		assert.equal(root.status, 200);
		assert.match(root.headers['content-type'], /text\/html/);
		const ip = standin.info.https.replace('localhost', '127.0.0.1');
		assert.equal((await request(`${ip}/`, { ca })).status, 200);
	});

	test('HTTPS without the test CA is refused by the client', async () => {
		await assert.rejects(request(`${standin.info.https}/`), /certificate/);
	});

	test('plain http and the providers listen on loopback only', () => {
		for (const url of [standin.info.http, ...Object.values(standin.info.oauth)])
			assert.match(url, /^http:\/\/127\.0\.0\.1:\d+$/);
		assert.match(standin.info.https, /^https:\/\/localhost:\d+$/);
	});

	test('control endpoints are not served over HTTPS', async () => {
		const r = await request(`${standin.info.https}/_control/requests`, { ca: readCa(standin.info) });
		assert.equal(r.status, 404);
	});
});

describe('conventions', () => {
	const login = { mode: 'id', id: 'tavixdemo', pass: 'Demo1234!', phone_country_num: 'KR_82', phone: '' };
	const cases = [
		{ name: 'no x-user-agent', method: 'POST', path: 'sites/2/user/login-proc', fields: login, userAgent: null,
			status: 400, error: 'invalid_request' },
		{ name: 'other x-user-agent', method: 'POST', path: 'sites/2/user/login-proc', fields: login,
			userAgent: 'rivezuza_vad/DESKTOPAPP//0.9.0/kr/ko/N/10', status: 400, error: 'invalid_request' },
		{ name: 'unknown path', method: 'GET', path: 'sites/2/user/nothing-here', status: 404, error: 'not_found' },
		{ name: 'other site', method: 'POST', path: 'sites/3/user/login-proc', fields: login, status: 404,
			error: 'not_found' },
		{ name: 'wrong verb', method: 'GET', path: 'sites/2/user/login-proc', status: 404, error: 'not_found' },
		{ name: 'no bearer', method: 'POST', path: 'sockets', status: 401, error: 'proc_auth_error' },
		{ name: 'unknown bearer', method: 'GET', path: 'sites/2/user/favorite-count', token: 'made-up', status: 401,
			error: 'proc_auth_error' },
		{ name: 'version check without platform', method: 'GET', path: 'sites/2/initialize/check-latest-app-versions',
			status: 400, error: 'invalid_request' },
	];
	for (const c of cases) {
		test(c.name, async () => {
			const r = await api(base, c.method, c.path, { fields: c.fields, userAgent: c.userAgent, token: c.token });
			assert.equal(r.status, c.status);
			assert.equal(r.json.error, c.error);
			assert.equal(typeof r.json.ref, 'string');
		});
	}

	test('a body that is not JSON is an invalid request', async () => {
		const r = await request(`${base}/v2/sites/2/user/login-proc`, { method: 'POST', body: '{"mode": "id",',
			headers: { 'x-user-agent': 'rivezuza_vad/DESKTOPAPP//1.0.0/kr/ko/N/10' } });
		assert.equal(r.status, 400);
		assert.deepEqual(r.json, { error: 'invalid_request', ref: 'json' });
	});

	test('the version check answers with the latest version record', async () => {
		const r = await api(base, 'GET', 'sites/2/initialize/check-latest-app-versions', { fields: { platform: 'P' } });
		assert.equal(r.status, 200);
		const v = r.json.latestAppVersionInfo;
		for (const key of ['avi_id', 'avi_site_key', 'avi_platform', 'avi_store_type', 'avi_version_code',
			'avi_version_name', 'avi_package_name', 'avi_state', 'avi_force_update', 'avi_msg_title',
			'avi_msg_contents', 'avi_msg_proc', 'avi_msg_url', 'avi_down_url', 'avi_create_dt', 'avi_update_dt',
			'au_key'])
			assert.ok(key in v, key);
		assert.equal(v.avi_platform, 'P');
	});
});

describe('sign-in', () => {
	const cases = [
		{ name: 'identifier', fields: { mode: 'id', id: 'tavixdemo', pass: 'Demo1234!' }, id: 'tavixdemo', host: 1 },
		{ name: 'phone', fields: { mode: 'mobile', phone: '01012345678', pass: 'Demo1234!' }, id: 'tavixdemo',
			host: 1 },
		{ name: 'non-host', fields: { mode: 'id', id: 'tavixviewer', pass: 'Viewer1234!' }, id: 'tavixviewer',
			host: 0 },
		{ name: 'sanctioned', fields: { mode: 'id', id: 'tavixbanned', pass: 'Banned1234!' }, id: 'tavixbanned',
			host: 1, sanctioned: true },
		{ name: 'wrong password', fields: { mode: 'id', id: 'tavixdemo', pass: 'Demo1234?' },
			error: 'invalid_login' },
		{ name: 'phone with wrong password', fields: { mode: 'mobile', phone: '01012345678', pass: 'Wrong123!' },
			error: 'invalid_login' },
		{ name: 'unknown member', fields: { mode: 'id', id: 'nobody42', pass: 'Demo1234!' },
			error: 'not_found_member' },
		{ name: 'identifier in another case', fields: { mode: 'id', id: 'TAVIXDEMO', pass: 'Demo1234!' },
			error: 'not_found_member' },
		{ name: 'unknown mode', fields: { mode: 'email', id: 'tavixdemo', pass: 'Demo1234!' },
			error: 'invalid_request' },
		{ name: 'no password', fields: { mode: 'id', id: 'tavixdemo' }, error: 'invalid_request' },
	];
	for (const c of cases) {
		test(c.name, async () => {
			const r = await api(base, 'POST', 'sites/2/user/login-proc',
				{ fields: { phone_country_num: 'KR_82', id: '', phone: '', ...c.fields } });
			if (c.error) {
				assert.equal(r.json.error, c.error);
				assert.equal(r.json.jwttoken, undefined);
				return;
			}
			assert.equal(r.status, 200);
			const first = r.json.member_group_list[0];
			assert.equal(first.id, c.id);
			assert.equal(first.bj_type_cd, c.host);
			assert.equal(r.json.sanction_info.sanction_yn, c.sanctioned ? 'Y' : 'N');
			if (c.sanctioned)
				assert.notEqual(r.json.sanction_info.sanction_msg, '');
			assert.match(r.json.jwttoken.access_token, /^[A-Za-z0-9_-]{40,}$/);
			assert.match(r.json.jwttoken.refresh_token, /^[A-Za-z0-9_-]{40,}$/);
		});
	}

	test('every sign-in gets its own random token pair', async () => {
		const a = (await signIn(base)).jwttoken;
		const b = (await signIn(base)).jwttoken;
		assert.notEqual(a.access_token, b.access_token);
		assert.notEqual(a.refresh_token, b.refresh_token);
		assert.notEqual(a.access_token, a.refresh_token);
	});

	test('member keys above 32 bits come back whole', async () => {
		const item = (await signIn(base)).member_group_list[0];
		assert.ok(item.user_key > 2 ** 32);
		for (const key of ['user_key', 'login_date', 'reg_method_cd', 'member_reg_cd', 'phone_country_num', 'phone',
			'id', 'nick', 'type_cd', 'bj_type_cd', 'user_level', 'vip_level', 'bj_level', 'vvip_level', 'bj_level_v2',
			'host_level', 'kob_level', 'sex', 'profile_css', 'profile_info', 'bj_profile_info', 'profile_id',
			'rank_no', 'gubn'])
			assert.ok(key in item, key);
	});

	const social = [
		{ method: 'G', id: 'google-sub-1001' },
		{ method: 'K', id: '20250001' },
		{ method: 'N', id: 'naver-id-3001' },
	];
	for (const s of social) {
		test(`social sign-in ${s.method}`, async () => {
			const r = await api(base, 'GET', 'sites/2/user/login-social-proc',
				{ fields: { reg_method_cd: s.method, id: s.id } });
			assert.equal(r.status, 200);
			assert.equal(r.json.member_group_list[0].reg_method_cd, s.method);
			assert.ok(r.json.jwttoken.access_token);
			const other = await api(base, 'GET', 'sites/2/user/login-social-proc',
				{ fields: { reg_method_cd: s.method, id: `${s.id}0` } });
			assert.equal(other.json.error, 'not_found_member');
		});
	}

	test('social sign-in with an unknown provider letter is refused', async () => {
		const r = await api(base, 'GET', 'sites/2/user/login-social-proc', { fields: { reg_method_cd: 'F', id: 'x' } });
		assert.equal(r.json.error, 'invalid_request');
	});

	test('wrong passwords are not counted: the right one still signs in after many', async () => {
		// The login check while typing posts the same request as a sign-in, so a count here would lock a host who
		// mistyped a few times by hand.
		const wrong = { mode: 'id', id: 'tavixdemo', pass: 'Wrong1234!', phone_country_num: 'KR_82', phone: '' };
		for (let i = 0; i < 30; i++)
			assert.equal((await api(base, 'POST', 'sites/2/user/login-proc', { fields: wrong })).json.ref,
				'invalid_passwd');
		assert.ok((await signIn(base)).jwttoken);
	});
});

describe('authenticated endpoints', () => {
	test('a host goes live, is joined, and ends the live', async () => {
		const { access_token: token } = (await signIn(base)).jwttoken;
		const socket = await api(base, 'POST', 'sockets', { token });
		assert.equal(socket.status, 200);
		assert.ok(socket.json.socket_host && socket.json.token);

		const created = await api(base, 'POST', 'streams', { token,
			fields: { video_width: 1920, video_height: 1080, device_type: 0 } });
		assert.equal(created.status, 200);
		const vodKey = created.json.stream.vod_key;
		assert.ok(vodKey > 2 ** 32);
		assert.match(created.json.stream.rtmp_push_url, /^rtmp:\/\/127\.0\.0\.1:1935\/live\/[0-9a-f]{24}$/);

		const joined = await api(base, 'POST', `streams/${vodKey}/join`, { token,
			fields: { passwd: '', apply_hide_user: false } });
		assert.equal(joined.json.meta, undefined);
		assert.equal(joined.json.stream.nick, '타빅스데모');
		assert.equal(joined.json.restrict.state, false);
		assert.deepEqual(joined.json.contest.list, []);

		const stars = await api(base, 'GET', `sites/2/calculate/vozo-vod-star-use-list/${vodKey}`, { token });
		assert.equal(stars.json.total_count, 1);
		assert.equal(stars.json.vozo_vod_star_use_list[0].sum_star, 50);

		assert.deepEqual((await api(base, 'DELETE', `streams/${vodKey}`, { token })).json, {});
		const again = await api(base, 'DELETE', `streams/${vodKey}`, { token });
		assert.deepEqual(again.json, { error: 'not_found', ref: 'stream_not_exists' });
		const late = await api(base, 'POST', `streams/${vodKey}/join`, { token, fields: { passwd: '' } });
		assert.deepEqual(late.json.meta, { error: 'stream_not_exists' });
	});

	test('only its host ends a live', async () => {
		const host = (await signIn(base)).jwttoken.access_token;
		const other = (await signIn(base, 'tavixviewer', 'Viewer1234!')).jwttoken.access_token;
		const { vod_key: vodKey } = (await api(base, 'POST', 'streams', { token: host,
			fields: { video_width: 1280, video_height: 720, device_type: 0 } })).json.stream;
		assert.equal((await api(base, 'DELETE', `streams/${vodKey}`, { token: other })).json.error, 'writer_error');
	});

	const createCases = [
		{ name: 'width missing', fields: { video_height: 720 }, ref: 'video_width' },
		{ name: 'width as text', fields: { video_width: '1280', video_height: 720 }, ref: 'video_width' },
		{ name: 'height zero', fields: { video_width: 1280, video_height: 0 }, ref: 'video_height' },
	];
	for (const c of createCases) {
		test(`going live refused: ${c.name}`, async () => {
			const token = (await signIn(base)).jwttoken.access_token;
			const r = await api(base, 'POST', 'streams', { token, fields: { device_type: 0, ...c.fields } });
			assert.deepEqual(r.json, { error: 'invalid_request', ref: c.ref });
		});
	}

	test('going live as a non-host or a sanctioned member', async () => {
		const viewer = (await signIn(base, 'tavixviewer', 'Viewer1234!')).jwttoken.access_token;
		const fields = { video_width: 1280, video_height: 720, device_type: 0 };
		assert.deepEqual((await api(base, 'POST', 'streams', { token: viewer, fields })).json,
			{ meta: { error: { code: 'host_not_allowed' } } });
		const banned = (await signIn(base, 'tavixbanned', 'Banned1234!')).jwttoken.access_token;
		const sanction = (await api(base, 'POST', 'streams', { token: banned, fields })).json.sanction;
		for (const key of ['title', 'content', 'sanction_type_cd', 'start_at', 'end_at'])
			assert.ok(sanction[key], key);
	});

	test('member details, favourites and items in use', async () => {
		const reply = await signIn(base);
		const token = reply.jwttoken.access_token;
		const key = reply.member_group_list[0].user_key;
		const simple = await api(base, 'GET', `sites/2/users/simple/${key}`, { token });
		assert.equal(simple.json.user_key, key);
		assert.equal(Object.keys(simple.json).filter((k) => k !== 'active_items').length, 45);
		assert.equal(simple.json.active_items.length, 1);
		assert.equal((await api(base, 'GET', 'sites/2/users/simple/1', { token })).json.error, 'not_found');
		assert.equal((await api(base, 'GET', 'sites/2/user/favorite-count', { token })).json.total_count, 128);
		const items = (await api(base, 'GET', 'sites/2/items/user-item-use-list', { token })).json.user_item_use_list;
		assert.equal(items[0].item_sn, 4);
	});
});

describe('tokens', () => {
	test('a refresh gives a working access token and keeps the refresh token', async () => {
		const pair = (await signIn(base)).jwttoken;
		const r = await api(base, 'POST', 'sites/2/token/issuetoken', { fields: { refresh_token: pair.refresh_token } });
		assert.equal(r.status, 200);
		assert.deepEqual(Object.keys(r.json), ['access_token']);
		assert.notEqual(r.json.access_token, pair.access_token);
		assert.equal((await api(base, 'POST', 'sockets', { token: r.json.access_token })).status, 200);
		// The refresh token stays valid for the next refresh.
		const again = await api(base, 'POST', 'sites/2/token/issuetoken',
			{ fields: { refresh_token: pair.refresh_token } });
		assert.ok(again.json.access_token);
	});

	test('an unknown refresh token is refused', async () => {
		for (const fields of [{ refresh_token: 'made-up' }, {}, { refresh_token: 17 }]) {
			const r = await api(base, 'POST', 'sites/2/token/issuetoken', { fields });
			assert.equal(r.status, 401);
			assert.equal(r.json.access_token, undefined);
		}
	});

	test('an access token is no refresh token and the other way round', async () => {
		const pair = (await signIn(base)).jwttoken;
		assert.equal((await api(base, 'POST', 'sockets', { token: pair.refresh_token })).status, 401);
		const r = await api(base, 'POST', 'sites/2/token/issuetoken', { fields: { refresh_token: pair.access_token } });
		assert.equal(r.status, 401);
	});

	test('tokens do not survive a reset', async () => {
		const pair = (await signIn(base)).jwttoken;
		await control(standin.info, 'POST', 'reset', {});
		assert.equal((await api(base, 'POST', 'sockets', { token: pair.access_token })).status, 401);
	});
});

describe('request log', () => {
	test('records what the client sent, without control requests', async () => {
		const token = (await signIn(base)).jwttoken.access_token;
		await api(base, 'GET', 'sites/2/user/forget-list', { fields: { mode: 'forgotid', temp_user_phone: '010' } });
		await api(base, 'GET', 'sites/2/user/favorite-count', { token });
		await control(standin.info, 'POST', 'scenario', { name: 'normal' });
		const log = (await control(standin.info, 'GET', 'requests')).json;
		assert.equal(log.length, 3);
		assert.deepEqual(log.map((r) => [r.method, r.path]), [
			['POST', '/v2/sites/2/user/login-proc'],
			['GET', '/v2/sites/2/user/forget-list'],
			['GET', '/v2/sites/2/user/favorite-count'],
		]);
		assert.equal(log[0].body.id, 'tavixdemo');
		assert.deepEqual(log[1].query, { mode: 'forgotid', temp_user_phone: '010' });
		assert.equal(log[1].body, null);
		assert.equal(log[2].headers.authorization, `Bearer ${token}`);
		assert.equal(log[2].headers['x-user-agent'], 'rivezuza_vad/DESKTOPAPP//1.0.0/kr/ko/N/10');
		await control(standin.info, 'POST', 'reset', {});
		assert.deepEqual((await control(standin.info, 'GET', 'requests')).json, []);
	});
});
