'use strict';
// The live's gift star ranking: its record shape, its pictures served from the asset fixtures, and the scenarios
// that shorten, empty or fail it.

const { test, before, after, beforeEach } = require('node:test');
const assert = require('node:assert/strict');
const { startStandin, api, control } = require('./helpers');

let standin;
let base;
before(async () => {
	standin = await startStandin();
	base = standin.info.http;
});
after(() => standin.stop());
beforeEach(() => control(standin.info, 'POST', 'reset', {}));

const rank = (vod = 7001) => api(base, 'GET', `sites/2/calculate/vozo-gift-sticker-list/${vod}`);

test('the ranking carries every key, without a bearer token, and its pictures are served', async () => {
	const r = await rank();
	assert.equal(r.status, 200, JSON.stringify(r.json));
	const list = r.json.vozo_gift_star_rank_list;
	assert.equal(list.length, 4);
	assert.deepEqual(Object.keys(list[0]).sort(), ['gift_icon_img', 'gift_id', 'gift_star_cnt', 'log_sn', 'nick',
		'profile_info', 'reg_date', 'type_cd', 'user_key', 'vod_key']);
	assert.equal(list[0].vod_key, 7001);
	assert.equal(list[0].gift_star_cnt, 1500);
	for (const address of [list[0].gift_icon_img, list[0].profile_info]) {
		const picture = await fetch(address.replace(/^https:\/\/[^/]+/, base));
		assert.equal(picture.status, 200, address);
	}
});

test('scenarios shorten, empty, break or fail the ranking once', async () => {
	const cases = [['gift_rank_one', 200, 1], ['gift_rank_two', 200, 2], ['gift_rank_empty', 200, 0],
		['gift_rank_bad', 200, 'none'], ['gift_rank_fails', 500, null]];
	for (const [name, status, expected] of cases) {
		await control(standin.info, 'POST', 'scenario', { name, count: 1 });
		const r = await rank();
		assert.equal(r.status, status, name);
		if (typeof expected === 'number')
			assert.equal(r.json.vozo_gift_star_rank_list.length, expected, name);
		else if (expected !== null)
			assert.equal(r.json.vozo_gift_star_rank_list, expected, name);
		assert.equal((await rank()).json.vozo_gift_star_rank_list.length, 4, `${name} is used up`);
	}
});

test('a broadcast key that is not a number is not found', async () => {
	assert.equal((await rank('0')).status, 404);
});
