'use strict';
// Three fake OAuth 2.0 providers (authorization, token and user-info endpoints) for the studio's social sign-in.

const crypto = require('node:crypto');
const { readBody, send, sendJson, formObject } = require('./http');

const CODE_TTL_MS = 5 * 60 * 1000;
const TOKEN_TTL_MS = 60 * 60 * 1000;

const PROVIDERS = {
	google: {
		authorize: '/o/oauth2/v2/auth', token: '/token', userInfo: '/oauth2/v3/userinfo', method: 'G',
		// Google's codes carry a slash, which shows whether clients decode and re-encode them properly.
		newCode: () => '4/' + crypto.randomBytes(24).toString('base64url'),
		user: (m) => ({ sub: m.social_id, name: m.nick, email: `${m.social_id}@example.invalid`,
			email_verified: true }),
		noUser: () => ({ name: 'nobody', email: 'nobody@example.invalid' }),
		badToken: () => [401, { error: 'invalid_token', error_description: 'Invalid Credentials' }],
	},
	kakao: {
		authorize: '/oauth/authorize', token: '/oauth/token', userInfo: '/v2/user/me', method: 'K',
		newCode: () => crypto.randomBytes(30).toString('base64url'),
		user: (m) => ({ id: Number(m.social_id), connected_at: '2026-01-01T00:00:00Z',
			properties: { nickname: m.nick } }),
		noUser: () => ({ connected_at: '2026-01-01T00:00:00Z', properties: { nickname: 'nobody' } }),
		badToken: () => [401, { msg: 'this access token does not exist', code: -401 }],
	},
	naver: {
		authorize: '/oauth2.0/authorize', token: '/oauth2.0/token', userInfo: '/v1/nid/me', method: 'N',
		newCode: () => crypto.randomBytes(12).toString('base64url'),
		user: (m) => ({ resultcode: '00', message: 'success', response: { id: m.social_id, nickname: m.nick } }),
		noUser: () => ({ resultcode: '00', message: 'success', response: { nickname: 'nobody' } }),
		badToken: () => [401, { resultcode: '024', message: 'Authentication failed' }],
	},
};

function challengeOf(verifier) {
	return crypto.createHash('sha256').update(verifier, 'utf8').digest('base64url');
}

/** Whether a redirect address points back to this machine over plain http (the studio's loopback listener). */
function loopbackRedirect(text) {
	try {
		const u = new URL(text);
		return u.protocol === 'http:' && ['localhost', '127.0.0.1', '[::1]'].includes(u.hostname) && !u.hash;
	} catch {
		return false;
	}
}

class OAuthProviders {
	constructor(service) {
		this.service = service;
		this.codes = new Map();
		this.tokens = new Map();
	}

	reset() {
		this.codes.clear();
		this.tokens.clear();
	}

	/** Handles one request to the provider named name. */
	async handle(name, req, res, url) {
		const p = PROVIDERS[name];
		const raw = await readBody(req);
		this.service.logRequest(name, req, url, raw);
		try {
			if (req.method === 'GET' && url.pathname === p.authorize)
				return this.authorize(name, p, res, url);
			if (req.method === 'POST' && url.pathname === p.token)
				return this.token(name, p, req, res, raw);
			if (req.method === 'GET' && url.pathname === p.userInfo)
				return this.userInfo(name, p, req, res);
			sendJson(res, 404, { error: 'not_found' });
		} catch (e) {
			this.service.options.log(`oauth ${name}: ${e && e.stack ? e.stack : e}`);
			sendJson(res, 500, { error: 'server_error' });
		}
	}

	authorize(name, p, res, url) {
		const q = formObject(url.searchParams);
		// Without a usable redirect address a provider shows its own error page instead of redirecting.
		if (!q.client_id || !loopbackRedirect(q.redirect_uri || ''))
			return send(res, 400, '<html><body>invalid client_id or redirect_uri</body></html>', 'text/html');
		const back = new URL(q.redirect_uri);
		const redirect = (params) => {
			for (const [k, v] of Object.entries(params))
				back.searchParams.set(k, v);
			res.writeHead(302, { Location: back.toString(), 'Content-Length': 0 });
			res.end();
		};
		const withState = q.state !== undefined ? { state: q.state } : {};
		if (q.response_type !== 'code')
			return redirect({ error: 'unsupported_response_type', ...withState });
		if (q.code_challenge !== undefined &&
		    (q.code_challenge_method !== 'S256' || !/^[A-Za-z0-9_-]{43}$/.test(q.code_challenge)))
			return redirect({ error: 'invalid_request', error_description: 'code_challenge', ...withState });
		if (this.service.takeScenario(['oauth_error']))
			return redirect({ error: 'access_denied', error_description: 'The user denied access', ...withState });
		const code = p.newCode();
		this.codes.set(code, { provider: name, clientId: q.client_id, redirectUri: q.redirect_uri,
			challenge: q.code_challenge || null, expires: Date.now() + CODE_TTL_MS });
		redirect({ code, ...withState });
	}

	token(name, p, req, res, raw) {
		const type = String(req.headers['content-type'] || '');
		if (!type.startsWith('application/x-www-form-urlencoded'))
			return sendJson(res, 400, { error: 'invalid_request', error_description: 'form body expected' });
		const f = formObject(new URLSearchParams(raw.toString('utf8')));
		const refuse = (error, description) => sendJson(res, 400, { error, error_description: description });
		if (this.service.takeScenario(['oauth_token_fails']))
			return refuse('invalid_grant', 'forced failure');
		if (f.grant_type !== 'authorization_code')
			return refuse('unsupported_grant_type', 'grant_type');
		const entry = this.codes.get(f.code || '');
		// A code is good for one exchange, right or wrong.
		this.codes.delete(f.code || '');
		if (!entry || entry.provider !== name || entry.expires < Date.now())
			return refuse('invalid_grant', 'unknown or used code');
		if (f.client_id !== entry.clientId)
			return refuse('invalid_client', 'client_id');
		if (f.redirect_uri !== entry.redirectUri)
			return refuse('invalid_grant', 'redirect_uri');
		if (entry.challenge !== null && (!f.code_verifier || challengeOf(f.code_verifier) !== entry.challenge))
			return refuse('invalid_grant', 'code_verifier');
		const token = crypto.randomBytes(32).toString('base64url');
		this.tokens.set(token, { provider: name, expires: Date.now() + TOKEN_TTL_MS });
		sendJson(res, 200, { access_token: token, token_type: 'Bearer', expires_in: TOKEN_TTL_MS / 1000 });
	}

	userInfo(name, p, req, res) {
		const m = /^Bearer (\S+)$/.exec(String(req.headers.authorization || ''));
		const t = m && this.tokens.get(m[1]);
		if (!t || t.provider !== name || t.expires < Date.now()) {
			const [status, body] = p.badToken();
			return sendJson(res, status, body);
		}
		if (this.service.takeScenario(['oauth_no_user_id']))
			return sendJson(res, 200, p.noUser());
		const member = this.service.members.find((x) => x.reg_method_cd === p.method && x.social_id);
		sendJson(res, 200, p.user(member));
	}
}

module.exports = { OAuthProviders, PROVIDERS, challengeOf };
