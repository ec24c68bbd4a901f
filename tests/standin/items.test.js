'use strict';
// The item endpoints through a running stand-in: purchases lower the stars and raise the holdings, uses consume a
// holding and start an application, a larger boost is not replaced by a smaller one, and releases end it.

const { test, before, after } = require('node:test');
const assert = require('node:assert');
const { spawn } = require('node:child_process');
const os = require('node:os');
const path = require('node:path');
const fs = require('node:fs');

const AGENT = 'rivezuza_vad/DESKTOPAPP//1.0.0/kr/ko/N/10';
let server;
let base;

before(async () => {
	const stateDir = fs.mkdtempSync(path.join(os.tmpdir(), 'standin-items-'));
	const script = path.join(__dirname, '..', '..', 'service-standin', 'server.js');
	server = spawn(process.execPath, [script, '--http-port', '0', '--https-port', '0',
		'--state-dir', stateDir], { stdio: ['ignore', 'pipe', 'inherit'] });
	const line = await new Promise((resolve) => server.stdout.once('data', (d) => resolve(String(d))));
	base = JSON.parse(line.split('\n')[0]).http;
});

after(() => server.kill());

async function call(method, p, body, token) {
	const headers = { 'x-user-agent': AGENT, 'content-type': 'application/json' };
	if (token)
		headers.authorization = `Bearer ${token}`;
	const r = await fetch(base + p, { method, headers, body: body ? JSON.stringify(body) : undefined });
	return { status: r.status, body: await r.json() };
}

test('buying, using and releasing items', async () => {
	const login = await call('POST', '/v2/sites/2/user/login-proc', { mode: 'id', id: 'tavixdemo', pass: 'Demo1234!' });
	const token = login.body.jwttoken.access_token;
	const host = login.body.member_group_list[0].user_key;
	assert.strictEqual((await call('GET', '/v2/sites/2/items/host-live-item-list?vozo_mode=after')).status, 401);
	const vod = (await call('POST', '/v2/streams', { video_width: 1280, video_height: 720 }, token)).body.stream.vod_key;

	const buy = { mode: 'buy', action_user_key: host, target_code: 'ITEM', item_sn: 4, item_group_cd: 'item0004',
		item_product_sn: 402, use_star: 300 };
	assert.deepStrictEqual((await call('POST', '/v2/sites/2/payment/item-star-use-proc', buy, token)).body,
		{ user_star_cnt: 900 });
	const wrongPrice = await call('POST', '/v2/sites/2/payment/item-star-use-proc', { ...buy, use_star: 1 }, token);
	assert.deepStrictEqual(wrongPrice.body, { error: 'invalid_request', ref: 'item_product_sn' });
	const holes = (await call('GET', '/v2/sites/2/items/item-buy-hole-list?item_sn=4', null, token)).body;
	assert.deepStrictEqual(holes.item_buy_hole_List.map((h) => [h.effect_su, h.sum_unused_cnt]), [[300, 1], [500, 1]]);

	const use = { mode: 'use', gift_mode: 'N', action_user_key: host, item_sn: 4, item_group_cd: 'item0004',
		item_product_sn: 402, effect_su: 500, vod_key: vod };
	assert.strictEqual((await call('POST', '/v2/sites/2/items/bt-item-use-proc', use, token)).status, 200);
	assert.deepStrictEqual((await call('POST', '/v2/sites/2/items/bt-item-use-proc', use, token)).body,
		{ error: 'not_item_stock', ref: '' });
	const smaller = await call('POST', '/v2/sites/2/items/bt-item-use-proc',
		{ ...use, effect_su: 300, item_product_sn: 401 }, token);
	assert.deepStrictEqual(smaller.body, { error: 'item_downgrade_error', ref: '' });

	const applied = (await call('GET', '/v2/sites/2/items/item-user-apply?item_sn=4&use_yn=Y', null, token)).body;
	assert.strictEqual(applied.item_user_apply.length, 1);
	assert.strictEqual(applied.item_user_apply[0].effect_su, 500);
	const sn = applied.item_user_apply[0].item_user_apply_sn;
	assert.strictEqual((await call('DELETE', `/v2/sites/2/items:use/${sn}`, {}, token)).status, 200);
	const after = (await call('GET', '/v2/sites/2/items/item-user-apply?item_sn=4&use_yn=Y', null, token)).body;
	assert.deepStrictEqual(after.item_user_apply, []);

	const list = (await call('GET', '/v2/sites/2/items/host-live-item-list?vozo_mode=after', null, token)).body;
	assert.deepStrictEqual(list.host_vozo_item_list.map((i) => i.item_sn), [1, 2, 3, 4, 6]);
	assert.strictEqual(Object.keys(list.host_vozo_item_list[0]).length, 43);
});
