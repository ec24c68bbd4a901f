'use strict';
// The fake OAuth providers: authorization redirect, code exchange with client id and PKCE checks, user info shapes.

const { describe, test, before, after, beforeEach } = require('node:test');
const assert = require('node:assert/strict');
const crypto = require('node:crypto');
const { startStandin, request, api, control } = require('./helpers');

let standin;
before(async () => {
	standin = await startStandin();
});
after(() => standin.stop());
beforeEach(() => control(standin.info, 'POST', 'reset', {}));

const PROVIDERS = {
	google: { authorize: '/o/oauth2/v2/auth', token: '/token', userInfo: '/oauth2/v3/userinfo', letter: 'G',
		redirect: 'http://localhost:61204/', pkce: true, userId: (j) => j.sub, expected: 'google-sub-1001' },
	kakao: { authorize: '/oauth/authorize', token: '/oauth/token', userInfo: '/v2/user/me', letter: 'K',
		redirect: 'http://localhost:61204/social/kakao_login', pkce: false, userId: (j) => j.id, expected: 20250001 },
	naver: { authorize: '/oauth2.0/authorize', token: '/oauth2.0/token', userInfo: '/v1/nid/me', letter: 'N',
		redirect: 'http://localhost:61204/', pkce: true,
		userId: (j) => (j.message === 'success' && j.response ? j.response.id : undefined), expected: 'naver-id-3001' },
};

const verifier = crypto.randomBytes(64).toString('base64url');
const challenge = crypto.createHash('sha256').update(verifier).digest('base64url');

/** Plays the browser: opens the authorization address and returns the redirect's address (no redirect followed). */
async function authorize(name, extra = {}) {
	const p = PROVIDERS[name];
	const url = new URL(standin.info.oauth[name] + p.authorize);
	const query = { response_type: 'code', client_id: `client-${name}`, redirect_uri: p.redirect,
		state: 'st-' + crypto.randomBytes(8).toString('hex'), ...extra };
	if (p.pkce && !('code_challenge' in extra))
		Object.assign(query, { code_challenge: challenge, code_challenge_method: 'S256' });
	for (const [k, v] of Object.entries(query)) {
		if (v !== undefined)
			url.searchParams.set(k, v);
	}
	const r = await request(url.toString());
	return { status: r.status, location: r.headers.location ? new URL(r.headers.location) : null, query };
}

function exchange(name, fields, contentType = 'application/x-www-form-urlencoded') {
	return request(standin.info.oauth[name] + PROVIDERS[name].token, { method: 'POST',
		body: new URLSearchParams(fields).toString(), headers: { 'Content-Type': contentType } });
}

function tokenForm(name, code, extra = {}) {
	const p = PROVIDERS[name];
	return { code, client_id: `client-${name}`, client_secret: '', redirect_uri: p.redirect,
		grant_type: 'authorization_code', ...(p.pkce ? { code_verifier: verifier } : {}), ...extra };
}

function userInfo(name, token) {
	return request(standin.info.oauth[name] + PROVIDERS[name].userInfo,
		{ headers: token ? { Authorization: `Bearer ${token}` } : {} });
}

for (const name of Object.keys(PROVIDERS)) {
	describe(name, () => {
		test('a full sign-in reaches the service as that provider\'s member', async () => {
			const p = PROVIDERS[name];
			const a = await authorize(name);
			assert.equal(a.status, 302);
			assert.equal(a.location.origin + a.location.pathname, p.redirect);
			assert.equal(a.location.searchParams.get('state'), a.query.state);
			const code = a.location.searchParams.get('code');
			assert.ok(code);
			const t = await exchange(name, tokenForm(name, code));
			assert.equal(t.status, 200);
			const info = await userInfo(name, t.json.access_token);
			assert.equal(info.status, 200);
			assert.equal(p.userId(info.json), p.expected);
			const signIn = await api(standin.info.http, 'GET', 'sites/2/user/login-social-proc',
				{ fields: { reg_method_cd: p.letter, id: String(p.userId(info.json)) } });
			assert.equal(signIn.json.member_group_list[0].reg_method_cd, p.letter);
		});

		test('the code exchange checks code, client, redirect address and verifier', async () => {
			const p = PROVIDERS[name];
			const cases = [
				{ why: 'unknown code', form: (code) => tokenForm(name, code + 'x'), error: 'invalid_grant',
					keepsCode: true },
				{ why: 'other client', form: (code) => tokenForm(name, code, { client_id: 'someone-else' }),
					error: 'invalid_client' },
				{ why: 'other redirect', form: (code) => tokenForm(name, code,
					{ redirect_uri: 'http://localhost:61205/' }), error: 'invalid_grant' },
				{ why: 'grant type', form: (code) => tokenForm(name, code, { grant_type: 'password' }),
					error: 'unsupported_grant_type', keepsCode: true },
			];
			if (p.pkce) {
				cases.push({ why: 'wrong verifier', form: (code) => tokenForm(name, code,
					{ code_verifier: verifier.slice(1) }), error: 'invalid_grant' });
				cases.push({ why: 'no verifier', form: (code) => {
					const f = tokenForm(name, code);
					delete f.code_verifier;
					return f;
				}, error: 'invalid_grant' });
			}
			for (const c of cases) {
				const code = (await authorize(name)).location.searchParams.get('code');
				const r = await exchange(name, c.form(code));
				assert.equal(r.status, 400, c.why);
				assert.equal(r.json.error, c.error, c.why);
				assert.equal(r.json.access_token, undefined, c.why);
				// A code presented is good for one try, right or wrong.
				const retry = await exchange(name, tokenForm(name, code));
				if (c.keepsCode)
					assert.ok(retry.json.access_token, c.why);
				else
					assert.equal(retry.json.error, 'invalid_grant', c.why);
			}
		});

		test('a code is exchanged once', async () => {
			const code = (await authorize(name)).location.searchParams.get('code');
			assert.ok((await exchange(name, tokenForm(name, code))).json.access_token);
			assert.equal((await exchange(name, tokenForm(name, code))).json.error, 'invalid_grant');
		});

		test('provider error, token failure and missing user id on request', async () => {
			const p = PROVIDERS[name];
			await control(standin.info, 'POST', 'scenario', { name: 'oauth_error', count: 1 });
			const denied = await authorize(name);
			assert.equal(denied.location.searchParams.get('error'), 'access_denied');
			assert.equal(denied.location.searchParams.get('state'), denied.query.state);
			assert.equal(denied.location.searchParams.get('code'), null);

			await control(standin.info, 'POST', 'scenario', { name: 'oauth_token_fails', count: 1 });
			const code = (await authorize(name)).location.searchParams.get('code');
			assert.equal((await exchange(name, tokenForm(name, code))).json.error, 'invalid_grant');

			await control(standin.info, 'POST', 'scenario', { name: 'oauth_no_user_id', count: 1 });
			const code2 = (await authorize(name)).location.searchParams.get('code');
			const token = (await exchange(name, tokenForm(name, code2))).json.access_token;
			const info = await userInfo(name, token);
			assert.equal(info.status, 200);
			assert.equal(p.userId(info.json), undefined);
			assert.equal(p.userId((await userInfo(name, token)).json), p.expected);
		});

		test('user info needs a token of this provider', async () => {
			for (const token of [undefined, 'made-up']) {
				const r = await userInfo(name, token);
				assert.equal(r.status, 401);
				assert.equal(PROVIDERS[name].userId(r.json || {}), undefined);
			}
		});
	});
}

describe('authorization requests', () => {
	test('a redirect address off this machine gets an error page, not a redirect', async () => {
		for (const redirect of ['https://localhost:61204/', 'http://example.com/', 'http://localhost:61204/#x',
			'not a url']) {
			const r = await authorize('google', { redirect_uri: redirect });
			assert.equal(r.status, 400, redirect);
			assert.equal(r.location, null);
		}
	});

	test('a challenge must be S256 of 43 characters', async () => {
		for (const extra of [{ code_challenge: challenge, code_challenge_method: 'plain' },
			{ code_challenge: challenge, code_challenge_method: undefined },
			{ code_challenge: 'short', code_challenge_method: 'S256' }]) {
			const r = await authorize('google', extra);
			assert.equal(r.location.searchParams.get('error'), 'invalid_request', JSON.stringify(extra));
		}
	});

	test('without a challenge no verifier is asked for; a stray verifier is ignored', async () => {
		for (const name of ['kakao', 'naver']) {
			const code = (await authorize(name, { code_challenge: undefined })).location.searchParams.get('code');
			const r = await exchange(name, tokenForm(name, code, { code_verifier: 'anything' }));
			assert.ok(r.json.access_token, name);
		}
	});

	test('Google codes carry a slash that the redirect percent-encodes', async () => {
		const a = await authorize('google');
		assert.match(a.location.search, /code=4%2F/);
		assert.match(a.location.searchParams.get('code'), /^4\//);
	});

	test('a token request that is not a form is refused', async () => {
		const code = (await authorize('kakao')).location.searchParams.get('code');
		const r = await exchange('kakao', tokenForm('kakao', code), 'application/json');
		assert.equal(r.json.error, 'invalid_request');
	});

	test('the requests reach the request log under the provider\'s name', async () => {
		await authorize('naver');
		const log = (await control(standin.info, 'GET', 'requests')).json;
		assert.equal(log.length, 1);
		assert.equal(log[0].listener, 'naver');
		assert.equal(log[0].path, '/oauth2.0/authorize');
		assert.equal(log[0].query.response_type, 'code');
	});
});
