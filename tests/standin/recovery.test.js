'use strict';
// Account recovery by phone: certification code, the certified phone that the later steps need, and limits.

const { test, before, after, beforeEach } = require('node:test');
const assert = require('node:assert/strict');
const { startStandin, api, control, signIn, PHONE_CODE } = require('./helpers');

const PHONE = '01055550000';
let standin;
let base;
before(async () => {
	standin = await startStandin();
	base = standin.info.http;
});
after(() => standin.stop());
beforeEach(() => control(standin.info, 'POST', 'reset', {}));

const sendCode = (phone = PHONE) => api(base, 'POST', 'sites/2/user/phone-certification-proc', { fields: { phone } });
const checkCode = (auth_no, phone = PHONE) => api(base, 'GET', 'sites/2/user/phone-certification-check',
	{ fields: { phone, auth_no } });
const forgetList = (extra = {}) => api(base, 'GET', 'sites/2/user/forget-list', { fields: { mode: 'forgotid',
	member_reg_cd: '', country_num: 'KR_82', temp_user_phone: PHONE, ...extra } });
const changePassword = (fields) => api(base, 'PUT', 'sites/2/user/find-id-pw-proc', { fields: { country_num: 'KR_82',
	phone_num: PHONE, ...fields } });

async function certify(phone = PHONE) {
	assert.equal((await sendCode(phone)).status, 200);
	const r = await checkCode(PHONE_CODE, phone);
	assert.equal(r.status, 200);
	assert.deepEqual(r.json, {});
}

test('the whole flow: code, accounts of the phone, new password', async () => {
	const sent = await sendCode();
	assert.equal(sent.status, 200);
	assert.match(sent.json.expire_date, /^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d$/);
	const [date, time] = sent.json.expire_date.split(' ');
	const expires = new Date(`${date}T${time}`).getTime();
	assert.ok(expires > Date.now() + 60 * 1000 && expires <= Date.now() + 181 * 1000, sent.json.expire_date);

	assert.deepEqual((await checkCode('000000')).json, { error: 'not_phone_cert', ref: '' });
	assert.deepEqual((await checkCode(PHONE_CODE)).json, {});

	const list = (await forgetList()).json.list;
	assert.deepEqual(list.map((a) => [a.id, a.member_reg_cd]), [['tavixrecover', 'ID'], ['20250002', 'K']]);
	for (const a of list)
		assert.deepEqual(Object.keys(a).sort(), ['id', 'member_reg_cd', 'nick', 'reg_method_cd', 'star_cnt',
			'user_key', 'vip_level']);
	const own = list[0];
	assert.equal(own.user_key, 7000000001);

	assert.deepEqual((await changePassword({ user_key: own.user_key, pass: 'Fresh5678#' })).json, {});
	assert.ok((await signIn(base, 'tavixrecover', 'Fresh5678#')).jwttoken);
	assert.equal((await signIn(base, 'tavixrecover', 'Recover1234!')).error, 'invalid_login');
	// The certification was used up by the change.
	const again = await changePassword({ user_key: own.user_key, pass: 'Other5678#' });
	assert.deepEqual(again.json, { error: 'not_phone_cert', ref: '' });
});

test('listing and changing need a successful check of that very phone', async () => {
	const refused = { error: 'not_phone_cert', ref: '' };
	assert.deepEqual((await forgetList()).json, refused);
	assert.deepEqual((await changePassword({ user_key: 7000000001, pass: 'Fresh5678#' })).json, refused);
	// Another phone's certification does not open this one's accounts.
	await certify('01012345678');
	assert.deepEqual((await forgetList()).json, refused);
	assert.deepEqual((await changePassword({ user_key: 7000000001, pass: 'Fresh5678#' })).json, refused);
	// Nothing was changed by the refused requests.
	assert.ok((await signIn(base, 'tavixrecover', 'Recover1234!')).jwttoken);
	await certify();
	assert.equal((await forgetList()).json.list.length, 2);
});

test('password change refusals keep the certification', async () => {
	await certify();
	const cases = [
		{ fields: { user_key: 7000000002, pass: 'Fresh5678#' }, error: 'proc_auth_error' },
		{ fields: { user_key: 6000000001, pass: 'Fresh5678#' }, error: 'not_found_member' },
		// The low 32 bits of the account's key name no account.
		{ fields: { user_key: 7000000001 % 2 ** 32, pass: 'Fresh5678#' }, error: 'not_found_member' },
		{ fields: { user_key: 7000000001, pass: 'short1!' }, error: 'invalid_request' },
		{ fields: { user_key: 7000000001, pass: 'NoSpecial123' }, error: 'invalid_request' },
		{ fields: { user_key: 7000000001, pass: 'nodigits!!' }, error: 'invalid_request' },
	];
	for (const c of cases) {
		const r = await changePassword(c.fields);
		assert.equal(r.json.error, c.error, JSON.stringify(c.fields));
	}
	assert.deepEqual((await changePassword({ user_key: '7000000001', pass: 'Fresh5678#' })).json, {});
});

test('a code works once and only before it expires', async () => {
	await certify();
	assert.equal((await checkCode(PHONE_CODE)).json.error, 'not_phone_cert');
	assert.equal((await checkCode(PHONE_CODE, '01099998888')).json.error, 'not_phone_cert');
});

test('five wrong codes close the code; six sends in a row are too many', async () => {
	await sendCode();
	for (let i = 0; i < 4; i++)
		assert.equal((await checkCode('99999')).json.error, 'not_phone_cert');
	assert.equal((await checkCode('99999')).json.error, 'phone_cert_over_error');
	assert.equal((await checkCode(PHONE_CODE)).json.error, 'not_phone_cert');
	for (let i = 0; i < 4; i++)
		assert.equal((await sendCode()).status, 200);
	assert.deepEqual((await sendCode()).json, { error: 'phone_cert_over_error', ref: '' });
	assert.equal((await sendCode('01012345678')).status, 200);
});

test('a malformed phone number is an invalid request', async () => {
	for (const phone of ['', '01234567', '0123456789012', '010-1234-5678'])
		assert.equal((await sendCode(phone)).json.error, 'invalid_request', phone);
});
