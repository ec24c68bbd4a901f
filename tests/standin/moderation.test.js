'use strict';
// Moderation against the stand-in: the bearer token must belong to the acting user, appointments and blocks change
// the state the name card reads, the block list pages by block_sn, and the picture upload is a real multipart form.

const { describe, test, before, after, beforeEach } = require('node:test');
const assert = require('node:assert/strict');
const { startStandin, api, control, signIn, request, USER_AGENT } = require('./helpers');

const HOST = 6000000001;
const VIEWER = 8000000001;

let standin;
let base;
before(async () => {
	standin = await startStandin();
	base = standin.info.http;
});
after(() => standin.stop());
beforeEach(() => control(standin.info, 'POST', 'reset', {}));

async function token(id, pass) {
	return (await signIn(base, id, pass)).jwttoken.access_token;
}

function upload(tok, fields, file) {
	const boundary = 'xBoundary42';
	const parts = [];
	for (const [k, v] of Object.entries(fields))
		parts.push(Buffer.from(`--${boundary}\r\nContent-Disposition: form-data; name="${k}"\r\n\r\n${v}\r\n`));
	if (file)
		parts.push(Buffer.from(`--${boundary}\r\nContent-Disposition: form-data; name="file"; filename="a.png"\r\n` +
			'Content-Type: image/png\r\n\r\n'), file, Buffer.from('\r\n'));
	parts.push(Buffer.from(`--${boundary}--\r\n`));
	const headers = { 'x-user-agent': USER_AGENT, 'Content-Type': `multipart/form-data; boundary=${boundary}` };
	if (tok)
		headers.Authorization = `Bearer ${tok}`;
	return request(`${base}/v2/sites/2/etc/img-upload-proc`, { method: 'POST',
		body: Buffer.concat(parts).toString('latin1'), headers });
}

describe('bearer checks', () => {
	test('member calls refuse a missing token and a token of another user than action_user_key', async () => {
		const host = await token();
		const other = await token('tavixviewer', 'Viewer1234!');
		const cases = [
			['GET', 'sites/2/popup/bt-namecard', { action_user_key: HOST, target_user_key: VIEWER, fb_mode: 'action',
				vod_key: 0 }],
			['POST', 'sites/2/user/manager', { action_user_key: HOST, user_key: VIEWER, vod_key: 0 }],
			['POST', 'sites/2/block/blocking', { action_user_key: HOST, bj_user_key: HOST, take_user_key: VIEWER }],
			['POST', 'sites/2/block/chat-blocking', { action_user_key: HOST, bj_user_key: HOST,
				target_user_key: VIEWER }],
			['DELETE', 'sites/2/block/blocking', { action_user_key: HOST, idxs: [{ bj_user_key: HOST, idx: VIEWER }] }],
		];
		for (const [method, path, fields] of cases) {
			assert.equal((await api(base, method, path, { fields })).status, 401, `${method} ${path} no token`);
			assert.equal((await api(base, method, path, { fields, token: other })).status, 403,
				`${method} ${path} other user`);
		}
		assert.equal((await api(base, 'GET', `sites/2/user/manager/${HOST}`, { token: other })).status, 403);
		assert.equal((await upload(null, { file_comm_key: String(HOST) }, Buffer.from('x'))).status, 401);
		assert.equal((await api(base, 'GET', 'sites/2/etc/honor-grade-setting')).status, 401);
		const moderation = (await control(standin.info, 'GET', 'moderation')).json;
		assert.deepEqual([moderation.managers.length, moderation.blocks, moderation.chat_blocks], [0, [], []]);
	});
});

describe('state', () => {
	test('appoint, card, remove; five places at most', async () => {
		const t = await token();
		const card = async (k) => (await api(base, 'GET', 'sites/2/popup/bt-namecard', { token: t,
			fields: { action_user_key: HOST, target_user_key: k, fb_mode: 'action', vod_key: 0 } })).json;
		assert.equal((await card(VIEWER)).manager_yn, 'N');
		for (let i = 1; i <= 5; i++)
			assert.equal((await api(base, 'POST', 'sites/2/user/manager', { token: t,
				fields: { action_user_key: HOST, user_key: 8000000000 + i, vod_key: 0 } })).status, 200);
		const full = await api(base, 'POST', 'sites/2/user/manager', { token: t,
			fields: { action_user_key: HOST, user_key: 8000000006, vod_key: 0 } });
		assert.equal(full.status, 400);
		assert.equal((await card(VIEWER)).manager_yn, 'Y');
		const list = (await api(base, 'GET', `sites/2/user/manager/${HOST}`, { token: t })).json.manager_list;
		assert.equal(list.length, 5);
		assert.ok(list[0].manager_sn > 2 ** 31);
		assert.equal((await api(base, 'DELETE', 'sites/2/user/manager', { token: t,
			fields: { action_user_key: HOST, manager_sn: list[0].manager_sn, vod_key: 0 } })).status, 200);
		assert.equal((await card(VIEWER)).manager_yn, 'N');
	});

	test('a viewer of the lives\' viewer list has a card too; a key nobody has is not_found', async () => {
		const t = await token();
		const card = (k) => api(base, 'GET', 'sites/2/popup/bt-namecard', { token: t,
			fields: { action_user_key: HOST, target_user_key: k, fb_mode: 'action', vod_key: 0 } });
		const { VIEWERS: listed } = require('../../service-standin/lib/viewers');
		const listedCard = await card(listed[2].user_key);
		assert.deepEqual([listedCard.status, listedCard.json.user_info.nick], [200, listed[2].nick]);
		const nobody = await card(4999);
		assert.deepEqual([nobody.status, nobody.json.error], [404, 'not_found']);
	});

	test('block and chat block show on the card; lifting one that is not there is not_found', async () => {
		const t = await token();
		const idxs = [{ bj_user_key: HOST, idx: VIEWER }];
		assert.equal((await api(base, 'POST', 'sites/2/block/chat-blocking', { token: t,
			fields: { action_user_key: HOST, bj_user_key: HOST, target_user_key: VIEWER } })).status, 200);
		const lift = await api(base, 'DELETE', 'sites/2/block/blocking', { token: t,
			fields: { action_user_key: HOST, idxs } });
		assert.deepEqual([lift.status, lift.json.error], [404, 'not_found']);
		const card = (await api(base, 'GET', 'sites/2/popup/bt-namecard', { token: t,
			fields: { action_user_key: HOST, target_user_key: VIEWER, fb_mode: 'action', vod_key: 0 } })).json;
		assert.equal(card.ck_chat_block_yn, 'Y');
		assert.equal((await api(base, 'DELETE', 'sites/2/block/chat-blocking', { token: t,
			fields: { action_user_key: HOST, idxs } })).status, 200);
	});

	test('the block list pages by block_sn', async () => {
		const t = await token();
		await control(standin.info, 'POST', 'scenario', { name: 'many_blocks' });
		const first = (await api(base, 'GET', 'sites/2/block/user-blocks', { token: t,
			fields: { offset: 0, limit: 100 } })).json;
		assert.equal(first.user_block_list.length, 100);
		assert.equal(first.total_count, 150);
		const last = first.user_block_list[99].block_sn;
		const second = (await api(base, 'GET', 'sites/2/block/user-blocks', { token: t,
			fields: { offset: last, limit: 100 } })).json;
		assert.equal(second.user_block_list.length, 50);
		assert.ok(second.user_block_list[0].block_sn > last);
	});
});

describe('upload', () => {
	test('a multipart picture gives a 64-bit serial that a report may name; the log keeps the parts', async () => {
		const t = await token();
		const r = await upload(t, { file_comm_key: String(HOST), file_type: '24' }, Buffer.from('PNG!'));
		assert.equal(r.status, 200, r.text);
		assert.ok(r.json.temp_file_sn > 2 ** 32);
		const report = (sn) => api(base, 'POST', 'sites/2/report/report-proc', { token: t, fields: {
			report_type_cd: '2', report_user_key: HOST, target_user_key: VIEWER, type_cd: '2', type_sub_cd: '11',
			report_content: '도배', title: '스팸', temp_comm_file_sn: sn, file_type: '', comm_key: 0, vod_key: 0 } });
		assert.equal((await report(r.json.temp_file_sn)).status, 200);
		assert.equal((await report(r.json.temp_file_sn + 1)).status, 400);
		const logged = (await control(standin.info, 'GET', 'requests')).json
			.find((e) => e.path.endsWith('img-upload-proc') && e.headers.authorization);
		assert.deepEqual(logged.body.multipart, ['file_comm_key', 'file_type', 'file']);
		assert.equal(logged.body.files[0].size, 4);
	});
});
