'use strict';
// The stand-in's broadcast set-up endpoints: stored live settings per host, topics, fan grades, saves and their
// checks, the live update, the MC search and ranking, item uses and the donors list.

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

const SETTINGS = 'sites/2/broadcast-setting/bt-live-stream-setting-info';
const SAVE = 'sites/2/broadcast-setting/user-boilerplate-text-proc';
const UPDATE = 'sites/2/broadcast-setting/vozo-setting-update';

async function tokenOf(id, pass) {
	return (await signIn(base, id, pass)).jwttoken.access_token;
}

/** A full save body as the studio sends it, with `changes`. */
function saveBody(changes = {}) {
	return { is_boilerplate_text: 'N', datastring: [], vozo_contest_yn: 'N', vozo_excel_yn: 'N', contest_bj: [],
		is_adult: 'N', kind: '1', max_viewer: 100, subject: '', theme_cd: 'T01', is_top_viewer: 'Y',
		is_fanlank: 'Y', is_host_visit: 'Y', is_sponsor: 'Y', is_tts: 'N', allow_fan_chatting_level: 0,
		vozo_broadcast_time: 0, passwd: '', ...changes };
}

describe('settings scenarios', () => {
	test('settings_load_fails fails the load with the service error reply, once', async () => {
		const token = await tokenOf('tavixdemo', 'Demo1234!');
		await control(standin.info, 'POST', 'scenario', { name: 'settings_load_fails', count: 1 });
		const failed = await api(base, 'GET', SETTINGS, { token });
		assert.equal(failed.status, 500);
		assert.deepEqual(failed.json, { error: 'internal_server_error', ref: '' });
		assert.equal((await api(base, 'GET', SETTINGS, { token })).json.user_streaming_info.subject, '데모 방송');
	});

	test('settings_save_held saves only when the hold ends, also for a client that gave up', async () => {
		const token = await tokenOf('tavixdemo', 'Demo1234!');
		const stored = async () => (await api(base, 'GET', SETTINGS, { token })).json.user_streaming_info.subject;
		await control(standin.info, 'POST', 'scenario', { name: 'settings_save_held', count: 2, delay_ms: 20000 });
		await assert.rejects(api(base, 'PUT', SAVE, { token, fields: saveBody({ subject: '늦은 저장' }),
			timeoutMs: 200 }));
		assert.equal(await stored(), '데모 방송', 'nothing is saved while the save is held');
		await control(standin.info, 'POST', 'held/release', {});
		assert.equal(await stored(), '늦은 저장', 'the service saves when the hold ends, nobody listening');
		const waited = api(base, 'PUT', SAVE, { token, fields: saveBody({ subject: '두 번째' }) });
		await new Promise((done) => setTimeout(done, 100));
		await control(standin.info, 'POST', 'held/release', {});
		assert.deepEqual((await waited).json, {});
		assert.equal(await stored(), '두 번째');
		const held = (await control(standin.info, 'GET', 'held')).json;
		assert.deepEqual(held.map((h) => [h.path.split('/').pop(), h.client_gone]),
			[['user-boilerplate-text-proc', true], ['user-boilerplate-text-proc', false]]);
		// A held save still goes through the service's checks.
		await control(standin.info, 'POST', 'scenario', { name: 'settings_save_held', count: 1, delay_ms: 50 });
		assert.equal((await api(base, 'PUT', SAVE, { token, fields: saveBody({ kind: '7' }) })).status, 400);
	});
});

describe('stored settings', () => {
	test('the demo host has settings with all 61 keys; a new host has none', async () => {
		const demo = await api(base, 'GET', SETTINGS, { token: await tokenOf('tavixdemo', 'Demo1234!') });
		assert.equal(demo.status, 200);
		assert.equal(Object.keys(demo.json.user_streaming_info).length, 61);
		assert.equal(demo.json.user_streaming_info.theme_cd, 'T02');
		const fresh = await api(base, 'GET', SETTINGS, { token: await tokenOf('tavixrecover', 'Recover1234!') });
		assert.equal(fresh.json.user_streaming_info, undefined);
		assert.equal((await api(base, 'GET', SETTINGS)).status, 401);
	});

	test('a save is stored for that host only and read back', async () => {
		const token = await tokenOf('tavixrecover', 'Recover1234!');
		const body = saveBody({ kind: '9', vozo_contest_yn: 'Y', vozo_broadcast_time: 60, subject: '대결 방송',
			contest_bj: [{ bj_user_key: 6000000011 }, { bj_user_key: 6000000012 }], passwd: 'a1b2',
			allow_fan_chatting_level: 7 });
		assert.deepEqual((await api(base, 'PUT', SAVE, { token, fields: body })).json, {});
		const info = (await api(base, 'GET', SETTINGS, { token })).json.user_streaming_info;
		for (const k of ['kind', 'vozo_contest_yn', 'vozo_broadcast_time', 'subject', 'passwd',
			'allow_fan_chatting_level'])
			assert.equal(info[k], body[k], k);
		assert.deepEqual(info.contest_bj, body.contest_bj);
		const demo = await api(base, 'GET', SETTINGS, { token: await tokenOf('tavixdemo', 'Demo1234!') });
		assert.equal(demo.json.user_streaming_info.subject, '데모 방송');
	});

	test('saves with bad values are refused and change nothing', async () => {
		const token = await tokenOf('tavixdemo', 'Demo1234!');
		const cases = [
			['passwd', { passwd: 'abc' }],
			['passwd', { passwd: 'abcde' }],
			['kind', { kind: '4' }],
			['vozo_broadcast_time', { vozo_broadcast_time: 45 }],
			['vozo_broadcast_time', { vozo_broadcast_time: 210 }],
			['allow_fan_chatting_level', { allow_fan_chatting_level: 101 }],
			['subject', { subject: '가'.repeat(21) }],
			['is_tts', { is_tts: 'yes' }],
			['vozo_contest_yn', { vozo_contest_yn: '' }],
			['vozo_excel_yn', { vozo_excel_yn: '' }],
		];
		for (const [ref, changes] of cases) {
			const r = await api(base, 'PUT', SAVE, { token, fields: saveBody(changes) });
			assert.equal(r.status, 400, JSON.stringify(changes));
			assert.equal(r.json.ref, ref);
		}
		const info = (await api(base, 'GET', SETTINGS, { token })).json.user_streaming_info;
		assert.equal(info.subject, '데모 방송');
	});
});

describe('live update', () => {
	test('only the live\'s host updates it, with a password of 0 or 4 characters', async () => {
		const token = await tokenOf('tavixdemo', 'Demo1234!');
		const created = await api(base, 'POST', 'streams', { token,
			fields: { video_width: 1280, video_height: 720, device_type: 0 } });
		const vodKey = created.json.stream.vod_key;
		const body = { bj_user_key: 6000000001, vod_key: vodKey, max_viewer: 100, theme_cd: 'T03', subject: '새 제목',
			is_tts: 'Y', passwd: '' };
		const cases = [
			[{}, 200],
			[{ passwd: '12' }, 400],
			[{ passwd: '1234' }, 200],
			[{ vod_key: 12345 }, 404],
			[{ bj_user_key: 6000000011 }, 403],
		];
		for (const [changes, status] of cases)
			assert.equal((await api(base, 'PUT', UPDATE, { token, fields: { ...body, ...changes } })).status, status,
				JSON.stringify(changes));
		const info = (await api(base, 'GET', SETTINGS, { token })).json.user_streaming_info;
		assert.equal(info.subject, '새 제목');
		assert.equal(info.passwd, '1234');
	});
});

describe('lists', () => {
	test('topics, fan grade of the signed-in host only', async () => {
		const topics = await api(base, 'GET', 'sites/2/broadcast-setting/vozo-category-list');
		assert.deepEqual(topics.json.vozo_category_list.map((c) => c.code), ['T01', 'T02', 'T03']);
		const token = await tokenOf('tavixdemo', 'Demo1234!');
		const grade = await api(base, 'GET', 'sites/2/broadcast-setting/max-fan-level/6000000001', { token });
		assert.equal(grade.json.max_fan_grade_rank, 150);
		assert.equal((await api(base, 'GET', 'sites/2/broadcast-setting/max-fan-level/6000000002', { token })).status,
			403);
	});

	test('contest search matches nickname or ID among hosts; the ranking lists hosts', async () => {
		const cases = [['호스트', 4], ['tavixdemo', 1], ['시청자', 0], ['', 0]];
		for (const [keyword, count] of cases) {
			const r = await api(base, 'GET', 'sites/2/broadcast-setting/contest-bj-search',
				{ fields: { keyword, limit: 100, offset: 0 } });
			assert.equal(r.json.bj_list.length, count, keyword);
			for (const item of r.json.bj_list)
				assert.equal(Object.keys(item).length, 19);
		}
		const rank = await api(base, 'GET', 'sites/2/rank/host-ranking-list',
			{ fields: { date_type_cd: '3', limit: 20, offset: 0 } });
		assert.ok(rank.json.ranking_list.some((r) => r.user_key === 6000000001));
		assert.equal(Object.keys(rank.json.ranking_list[0]).length, 29);
	});

	test('the donors list needs the live\'s host', async () => {
		const host = await tokenOf('tavixdemo', 'Demo1234!');
		const created = await api(base, 'POST', 'streams', { token: host,
			fields: { video_width: 1280, video_height: 720, device_type: 0 } });
		const path = `sites/2/calculate/vozo-vod-star-use-list/${created.json.stream.vod_key}`;
		assert.equal((await api(base, 'GET', path)).status, 401);
		const viewer = await tokenOf('tavixviewer', 'Viewer1234!');
		assert.equal((await api(base, 'GET', path, { token: viewer })).status, 403);
		const own = await api(base, 'GET', path, { token: host });
		assert.equal(own.json.star_count_info.total_use_star, 50);
	});

	test('item uses are recorded for the signed-in member', async () => {
		const token = await tokenOf('tavixdemo', 'Demo1234!');
		// A use needs a live of the member and a holding of the item.
		const live = await api(base, 'POST', 'streams', { token,
			fields: { video_width: 1920, video_height: 1080, device_type: 0 } });
		await control(standin.info, 'POST', 'items', { user_key: 6000000001, holds: { 1: 2 } });
		const use = { mode: 'use', gift_mode: 'N', action_user_key: 6000000001, item_sn: 1, item_group_cd: 'item0001',
			item_product_sn: 1, effect_su: 0, vod_key: live.json.stream.vod_key, target_user_key: 0, push_type_cd: 0,
			push_send_type_cd: 0, push_title: '', push_content: '', nick: '', private_cd: 0 };
		const first = await api(base, 'POST', 'sites/2/items/bt-item-use-proc', { token, fields: use });
		const second = await api(base, 'POST', 'sites/2/items/bt-item-use-proc', { token, fields: use });
		assert.ok(second.json.item_use_sn > first.json.item_use_sn);
		const other = await api(base, 'POST', 'sites/2/items/bt-item-use-proc',
			{ token, fields: { ...use, action_user_key: 6000000002 } });
		assert.equal(other.status, 403);
	});
});
