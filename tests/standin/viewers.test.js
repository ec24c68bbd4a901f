'use strict';
// The viewer lists against the stand-in: every list needs the bearer token, pages follow the key of the last item
// received, and the failure scenario answers with the service's error.

const { describe, test, before, after, beforeEach } = require('node:test');
const assert = require('node:assert/strict');
const { startStandin, api, control, signIn } = require('./helpers');

const VOD = 9000000123;
const LISTS = [
	{ path: `streams/${VOD}/users`, cursor: 'last_id', array: 'users', total: 250 },
	{ path: `sites/2/calculate/vod-bj-star-v1/${VOD}`, cursor: 'offset', array: 'vod_bj_star_v1_list', total: 199 },
	{ path: `streams/${VOD}/top-users`, cursor: 'offset', array: 'users', total: 150 },
];

let standin;
let base;
let token;
before(async () => {
	standin = await startStandin();
	base = standin.info.http;
});
after(() => standin.stop());
beforeEach(async () => {
	await control(standin.info, 'POST', 'reset', {});
	token = (await signIn(base)).jwttoken.access_token;
});

describe('viewer lists', () => {
	test('every list refuses a call without the bearer token', async () => {
		for (const { path } of [...LISTS, { path: 'sites/2/user/my-favorite' }])
			assert.equal((await api(base, 'GET', path, { fields: { limit: 100 } })).status, 401, path);
	});

	test('each list pages by the key of the last item until a short page', async () => {
		for (const { path, cursor, array, total } of LISTS) {
			const keys = [];
			let last = 0;
			for (let pages = 0; pages < 10; pages++) {
				const r = await api(base, 'GET', path, { token, fields: { limit: 100, [cursor]: last } });
				assert.equal(r.status, 200, path);
				const items = r.json[array];
				keys.push(...items.map((i) => i.user_key));
				if (items.length < 100)
					break;
				last = items[items.length - 1].user_key;
			}
			assert.equal(keys.length, total, path);
			assert.equal(new Set(keys).size, total, `${path} has no repeated item`);
			assert.ok(keys.some((k) => k >= 2 ** 31), `${path} holds a key above 2^31`);
		}
	});

	test('the failure scenario answers with the service error, the empty one with empty lists', async () => {
		await control(standin.info, 'POST', 'scenario', { name: 'viewers_fail' });
		const r = await api(base, 'GET', LISTS[0].path, { token, fields: { limit: 100, last_id: 0 } });
		assert.equal(r.status, 500);
		assert.equal(r.json.error, 'internal_server_error');
		await control(standin.info, 'POST', 'scenario', { name: 'viewers_empty' });
		for (const { path, array } of LISTS)
			assert.deepEqual((await api(base, 'GET', path, { token, fields: { limit: 100 } })).json[array], []);
	});
});
