'use strict';
// The stand-in's state (members, tokens, phone certification, lives), its REST API under /v2/ and /_control/.

const crypto = require('node:crypto');
const { readBody, send, sendJson, formObject, holdOf } = require('./http');
const { seedMembers, memberGroupItem, forgetItem, simpleInfo } = require('./members');
const broadcast = require('./broadcast');
const live = require('./live');
const update = require('./update');
const assets = require('./assets');
const moderation = require('./moderation');
const items = require('./items');
const gifts = require('./gifts');
const viewers = require('./viewers');
const badReplies = require('./bad-replies');
const holds = require('./holds');

const USER_AGENT = 'rivezuza_vad/DESKTOPAPP//1.0.0/kr/ko/N/10';
const SITE = '2';
const ACCESS_TTL_MS = 60 * 60 * 1000;
const REFRESH_TTL_MS = 14 * 24 * 60 * 60 * 1000;
const CERT_TTL_MS = 180 * 1000;
const CERT_SENDS_PER_WINDOW = 5;
const CERT_SEND_WINDOW_MS = 10 * 60 * 1000;
const CERT_CHECKS_PER_CODE = 5;
const RESET_TTL_MS = 10 * 60 * 1000;
const SLOW_REPLY_MS = 30 * 1000;
const LOG_LIMIT = 10000;

const SCENARIOS = new Set(['normal', 'wrong_password', 'unknown_member', 'sanctioned', 'non_host', 'no_member',
	'no_token', 'expired_token', 'refresh_fails', 'slow', 'malformed_json', 'server_error', 'oauth_error',
	'oauth_token_fails', 'oauth_no_user_id']);
const MODULE_SCENARIOS = [live, broadcast, update, require('./chat'), moderation, items, gifts, viewers, badReplies]
	.flatMap((m) => m.SCENARIOS);
for (const name of MODULE_SCENARIOS)
	SCENARIOS.add(name);
const LOGIN_SCENARIOS = ['wrong_password', 'unknown_member', 'sanctioned', 'non_host', 'no_member', 'no_token'];

const PASSWORD_SPECIALS = '!#$%^&*()_+~-={}[]:;\'<>,.?/\\|@"`';

/** Whether a password passes the service's rule: 8-20 characters with a letter, a digit and a special character. */
function passwordAcceptable(p) {
	if (typeof p !== 'string')
		return false;
	const chars = [...p];
	return chars.length >= 8 && chars.length <= 20 && /[A-Za-z]/.test(p) && /[0-9]/.test(p) &&
		chars.some((c) => PASSWORD_SPECIALS.includes(c));
}

function randomToken() {
	return crypto.randomBytes(32).toString('base64url');
}

function pad(n) {
	return String(n).padStart(2, '0');
}

/** Local date-time text "yyyy-MM-dd HH:mm:ss". */
function localDateTime(ms) {
	const d = new Date(ms);
	return `${d.getFullYear()}-${pad(d.getMonth() + 1)}-${pad(d.getDate())} ${pad(d.getHours())}:` +
		`${pad(d.getMinutes())}:${pad(d.getSeconds())}`;
}

class ApiError {
	constructor(status, error, ref = '') {
		this.status = status;
		this.error = error;
		this.ref = ref;
	}
}

function fail(status, error, ref) {
	throw new ApiError(status, error, ref);
}

function text(v) {
	return typeof v === 'string' ? v : '';
}

class Service {
	/** options: {phoneCode, rtmpUrl, socketHost, log(text)} */
	constructor(options) {
		this.options = options;
		this.urls = {};
		this.timers = new Set();
		this.reset();
	}

	/** Back to the start-up state: members, tokens, lives, phone certification, scenario and request log. */
	reset() {
		this.members = seedMembers();
		this.access = new Map();
		this.refresh = new Map();
		this.certs = new Map();
		this.certifiedPhones = new Map();
		this.lives = new Map();
		this.destroyedLives = [];
		this.cast = broadcast.initialState();
		this.itemState = null;
		this.nextVodKey = 9000000001;
		this.scenario = { name: 'normal', remaining: null };
		this.scenarioDelayMs = SLOW_REPLY_MS;
		this.requestLog = [];
		this.held = [];
		this.issued = [];
		this.moderation = null;
		this.updateSigned = false;
		this.hugeManifestBytesSent = 0;
	}

	/** A new random token of the kind given, remembered for GET /_control/tokens. */
	newToken(kind) {
		const token = randomToken();
		this.issued.push({ kind, token });
		return token;
	}

	/** Stops pending slow replies (at shut-down). */
	close() {
		for (const t of this.timers)
			clearTimeout(t);
		this.timers.clear();
	}

	// --- scenarios -------------------------------------------------------------------------------------------

	setScenario(name, count, only, delayMs) {
		if (!SCENARIOS.has(name))
			return false;
		// How long the late-reply scenarios hold their answer (until the next scenario or reset).
		this.scenarioDelayMs = Number.isInteger(delayMs) && delayMs >= 0 ? delayMs : SLOW_REPLY_MS;
		const limited = Number.isInteger(count) && count >= 0;
		if (name === 'expired_token' && !limited) {
			// Every access token issued so far is expired; tokens refreshed from now on work.
			this.access.clear();
			this.scenario = { name: 'normal', remaining: null };
			return true;
		}
		this.scenario = { name: limited && count === 0 ? 'normal' : name, remaining: limited ? count : null,
			only: typeof only === 'string' && only ? only : null };
		return true;
	}

	/** Returns the scenario's name when it is one of names (and path has the scenario's "only" part, when both are
	 * given), using up one of its requests. */
	takeScenario(names, path) {
		const s = this.scenario;
		if (!names.includes(s.name))
			return null;
		if (s.only && path !== undefined && !path.includes(s.only))
			return null;
		const name = s.name;
		if (s.remaining !== null && --s.remaining <= 0)
			this.scenario = { name: 'normal', remaining: null };
		return name;
	}

	/** Whether the scenario is one of names, without using it up. */
	scenarioIs(names) {
		return names.includes(this.scenario.name);
	}

	// --- request log -----------------------------------------------------------------------------------------

	logRequest(listener, req, url, rawBody) {
		let body = null;
		if (rawBody && rawBody.length) {
			const textBody = rawBody.toString('utf8');
			const type = String(req.headers['content-type'] || '');
			if (type.startsWith('multipart/form-data')) {
				body = moderation.multipartLog(rawBody, type);
			} else if (type.startsWith('application/x-www-form-urlencoded')) {
				body = formObject(new URLSearchParams(textBody));
			} else {
				try {
					body = JSON.parse(textBody);
				} catch {
					body = textBody;
				}
			}
		}
		if (this.requestLog.length >= LOG_LIMIT)
			this.requestLog.shift();
		this.requestLog.push({ listener, method: req.method, path: url.pathname,
			query: formObject(url.searchParams), headers: { ...req.headers }, body });
	}

	// --- tokens ----------------------------------------------------------------------------------------------

	issueTokens(member) {
		const now = Date.now();
		const access = this.newToken('access');
		const refresh = this.newToken('refresh');
		this.access.set(access, { userKey: member.user_key, expires: now + ACCESS_TTL_MS });
		this.refresh.set(refresh, { userKey: member.user_key, expires: now + REFRESH_TTL_MS });
		return { access_token: access, refresh_token: refresh };
	}

	memberOfBearer(req) {
		const m = /^Bearer (\S+)$/.exec(String(req.headers.authorization || ''));
		if (!m)
			return null;
		const t = this.access.get(m[1]);
		if (!t || t.expires < Date.now()) {
			this.access.delete(m[1]);
			return null;
		}
		return this.members.find((x) => x.user_key === t.userKey) || null;
	}

	// --- /v2/ ------------------------------------------------------------------------------------------------

	async handleApi(listener, req, res, url) {
		const raw = await readBody(req);
		this.logRequest(listener, req, url, raw);
		try {
			if (raw === null)
				fail(413, 'invalid_request', 'body_too_large');
			if (req.headers['x-user-agent'] !== USER_AGENT)
				fail(400, 'invalid_request', 'user_agent');
			const route = this.route(req.method, url.pathname.slice('/v2/'.length));
			if (!route)
				fail(404, 'not_found', '');
			let body = {};
			const multipart = String(req.headers['content-type'] || '').startsWith('multipart/form-data');
			if (multipart && req.method === 'POST') {
				body = { __multipart: moderation.parseMultipart(raw, req.headers['content-type']) };
				if (!body.__multipart)
					fail(400, 'invalid_request', 'multipart');
			} else if (req.method !== 'GET' && raw.length) {
				try {
					body = JSON.parse(raw.toString('utf8'));
				} catch {
					fail(400, 'invalid_request', 'json');
				}
				if (body === null || typeof body !== 'object' || Array.isArray(body))
					fail(400, 'invalid_request', 'json');
			}
			const generic = this.takeScenario(['slow', 'server_error', 'malformed_json'], url.pathname);
			if (generic === 'slow') {
				const timer = setTimeout(() => {
					this.timers.delete(timer);
					this.answer(route, req, res, url, body);
				}, SLOW_REPLY_MS);
				this.timers.add(timer);
				res.on('close', () => {
					clearTimeout(timer);
					this.timers.delete(timer);
				});
				return;
			}
			if (generic === 'server_error') {
				send(res, 500, '<!DOCTYPE html><html><head><title>500 Internal Server Error</title></head>' +
					'<body><h1>Internal Server Error</h1></body></html>', 'text/html; charset=utf-8');
				return;
			}
			if (generic === 'malformed_json') {
				send(res, 200, '{"member_group_list": [{"user_key": 6000000001, "id": "tavix',
					'application/json; charset=utf-8');
				return;
			}
			// Replies that come but cannot be used (trickling, of the wrong type).
			const bad = this.takeScenario(badReplies.SCENARIOS, url.pathname);
			if (bad)
				return badReplies.serve(this, bad, res, (into) => this.answer(route, req, into, url, body));
			this.answer(route, req, res, url, body);
		} catch (e) {
			this.sendFailure(res, e);
		}
	}

	sendFailure(res, e) {
		if (e instanceof ApiError) {
			sendJson(res, e.status, { error: e.error, ref: e.ref });
		} else {
			this.options.log(`internal error: ${e && e.stack ? e.stack : e}`);
			sendJson(res, 500, { error: 'internal_server_error', ref: '' });
		}
	}

	answer(route, req, res, url, body) {
		try {
			let member = null;
			if (route.auth) {
				if (this.takeScenario(['expired_token']) || this.scenarioIs(['refresh_fails']))
					fail(401, 'proc_auth_error', 'token_expired');
				member = this.memberOfBearer(req);
				if (!member)
					fail(401, 'proc_auth_error', 'token_expired');
			}
			const fields = req.method === 'GET' ? formObject(url.searchParams) : body;
			const result = route.handler.call(this, { fields, params: route.params, member });
			const hold = holdOf(result);
			if (hold === null) {
				sendJson(res, 200, result);
				return;
			}
			// Like a busy server: the answer goes out late to whoever still listens (the work done at once, or
			// then).
			holds.hold(this, req, res, hold, () => {
				try {
					sendJson(res, 200, result.work ? result.work() : result.reply);
				} catch (e) {
					this.sendFailure(res, e);
				}
			});
		} catch (e) {
			this.sendFailure(res, e);
		}
	}

	route(method, path) {
		const table = [
			...broadcast.routes(this, fail),
			...live.routes(this, fail),
			...update.routes(this, fail),
			...assets.routes(this, fail),
			...moderation.routes(this, fail),
			...items.routes(this, fail),
			...gifts.routes(this, fail),
			...viewers.routes(this, fail),
			['POST', /^sites\/(\d+)\/token\/issuetoken$/, false, this.issueToken],
			['GET', /^sites\/(\d+)\/users\/simple\/(\d+)$/, true, this.userSimple],
			['GET', /^sites\/(\d+)\/items\/user-item-use-list$/, true, this.itemUseList],
			['POST', /^sites\/(\d+)\/user\/login-proc$/, false, this.loginProc],
			['GET', /^sites\/(\d+)\/user\/login-social-proc$/, false, this.loginSocialProc],
			['POST', /^sites\/(\d+)\/user\/phone-certification-proc$/, false, this.phoneCertificationProc],
			['GET', /^sites\/(\d+)\/user\/phone-certification-check$/, false, this.phoneCertificationCheck],
			['GET', /^sites\/(\d+)\/user\/forget-list$/, false, this.forgetList],
			['PUT', /^sites\/(\d+)\/user\/find-id-pw-proc$/, false, this.findIdPwProc],
		];
		for (const [m, re, auth, handler] of table) {
			const match = re.exec(path);
			if (!match || m !== method)
				continue;
			const params = match.slice(1);
			// Every "sites/N/" path belongs to the one site the studio speaks to.
			if (path.startsWith('sites/') && params[0] !== SITE)
				return null;
			return { auth, handler, params: path.startsWith('sites/') ? params.slice(1) : params };
		}
		return null;
	}

	// --- endpoints -------------------------------------------------------------------------------------------

	issueToken({ fields }) {
		// The count of "refresh_fails" counts refused refreshes, so a limited run still refuses its own refresh.
		if (this.takeScenario(['refresh_fails']))
			fail(401, 'proc_auth_error', 'refresh_token');
		const t = this.refresh.get(text(fields.refresh_token));
		if (!t || t.expires < Date.now())
			fail(401, 'proc_auth_error', 'refresh_token');
		const access = this.newToken('access');
		this.access.set(access, { userKey: t.userKey, expires: Date.now() + ACCESS_TTL_MS });
		return { access_token: access };
	}

	userSimple({ params }) {
		const m = this.members.find((x) => String(x.user_key) === params[0]);
		if (!m)
			fail(404, 'not_found', 'user_not_exists');
		return simpleInfo(m);
	}

	itemUseList({ member }) {
		if (!member.bj_type_cd)
			return { user_item_use_list: [] };
		return { user_item_use_list: [{ item_user_apply_sn: 501, item_sn: 4, apply_start_date: '2026-01-01 00:00:00',
			apply_end_date: '2099-12-31 23:59:59', effect_type_cd: 1, effect_su: 1, target_user_key: 0,
			nick: member.nick, use_yn: 'Y', item_group_cd: 'FRAME', item_nm: '골드 프레임',
			item_en_nm: 'Gold frame' }, { item_user_apply_sn: 502, item_sn: 2, apply_start_date: '2026-01-01 00:00:00',
			apply_end_date: '2099-12-31 23:59:59', effect_type_cd: 1, effect_su: 1, target_user_key: 0,
			nick: member.nick, use_yn: 'Y', item_group_cd: 'BADGE', item_nm: '배지', item_en_nm: 'Badge' }] };
	}

	/** Reply of a successful sign-in of member (with a forced outcome when a sign-in scenario is on). */
	signInReply(member, forced) {
		const demoViewer = this.members.find((m) => m.id === 'tavixviewer');
		if (forced === 'non_host')
			member = demoViewer;
		const sanction = forced === 'sanctioned' ? { sanction_type_cd: 'LOGIN',
			sanction_msg: '운영정책 위반으로 이용이 제한된 계정입니다.', sanction_start_date: '2026-01-01 00:00:00',
			sanction_end_date: '2099-12-31 23:59:59' } : member.sanction;
		const reply = {
			member_group_list: forced === 'no_member' ? [] :
				[{ ...memberGroupItem(member), login_date: localDateTime(Date.now()) }],
			sanction_info: { sanction_yn: sanction ? 'Y' : 'N', user_key: member.user_key,
				sanction_type_cd: sanction ? sanction.sanction_type_cd : '',
				sanction_msg: sanction ? sanction.sanction_msg : '',
				sanction_start_date: sanction ? sanction.sanction_start_date : '',
				sanction_end_date: sanction ? sanction.sanction_end_date : '' },
		};
		if (forced !== 'no_token')
			reply.jwttoken = this.issueTokens(member);
		return reply;
	}

	loginProc({ fields }) {
		const mode = text(fields.mode);
		if (mode !== 'id' && mode !== 'mobile')
			fail(400, 'invalid_request', '');
		const who = mode === 'id' ? text(fields.id) : text(fields.phone);
		const pass = text(fields.pass);
		if (!who || !pass)
			fail(400, 'invalid_request', '');
		const forced = this.takeScenario(LOGIN_SCENARIOS);
		if (forced === 'wrong_password')
			fail(400, 'invalid_login', 'invalid_passwd');
		if (forced === 'unknown_member')
			fail(400, 'not_found_member', 'user_not_exists');
		// The service keeps no count of wrong passwords: the login check while typing posts the same request as a
		// sign-in, so only the studio, which knows which of the two it sent, counts failures (and blocks itself).
		const candidates = this.members.filter((m) => m.password !== null &&
			(mode === 'id' ? m.id === who : m.phone === who));
		let member = candidates.find((m) => m.password === pass);
		// A forced outcome answers whatever the credentials, so tests need no particular account for it.
		if (!member && forced)
			member = this.members.find((m) => m.id === 'tavixdemo');
		if (!member) {
			if (candidates.length)
				fail(400, 'invalid_login', 'invalid_passwd');
			fail(400, 'not_found_member', 'user_not_exists');
		}
		return this.signInReply(member, forced);
	}

	loginSocialProc({ fields }) {
		const method = text(fields.reg_method_cd);
		const id = text(fields.id);
		if (!['G', 'K', 'N'].includes(method) || !id)
			fail(400, 'invalid_request', '');
		const forced = this.takeScenario(LOGIN_SCENARIOS);
		if (forced === 'wrong_password')
			fail(400, 'invalid_login', '');
		if (forced === 'unknown_member')
			fail(400, 'not_found_member', 'user_not_exists');
		let member = this.members.find((m) => m.reg_method_cd === method && m.social_id === id);
		if (!member && forced)
			member = this.members.find((m) => m.reg_method_cd === method && m.social_id);
		if (!member)
			fail(400, 'not_found_member', 'user_not_exists');
		return this.signInReply(member, forced);
	}

	phoneCertificationProc({ fields }) {
		const phone = text(fields.phone);
		if (!/^[0-9]{9,12}$/.test(phone))
			fail(400, 'invalid_request', '');
		const now = Date.now();
		const previous = this.certs.get(phone);
		const sends = (previous ? previous.sends : []).filter((t) => t > now - CERT_SEND_WINDOW_MS);
		if (sends.length >= CERT_SENDS_PER_WINDOW)
			fail(429, 'phone_cert_over_error', '');
		sends.push(now);
		const expires = now + CERT_TTL_MS;
		this.certs.set(phone, { code: this.options.phoneCode, expires, checks: 0, sends });
		return { expire_date: localDateTime(expires) };
	}

	phoneCertificationCheck({ fields }) {
		const phone = text(fields.phone);
		const cert = this.certs.get(phone);
		if (!cert || !cert.code || cert.expires < Date.now())
			fail(400, 'not_phone_cert', '');
		if (text(fields.auth_no) !== cert.code) {
			cert.checks += 1;
			if (cert.checks >= CERT_CHECKS_PER_CODE) {
				cert.code = null;
				fail(429, 'phone_cert_over_error', '');
			}
			fail(400, 'not_phone_cert', '');
		}
		// A code works once. What it certifies is the phone: for a while its account list may be read and one
		// password changed, without any field the client would have to carry.
		cert.code = null;
		this.certifiedPhones.set(phone, Date.now() + RESET_TTL_MS);
		return {};
	}

	requireCertifiedPhone(phone) {
		const expires = this.certifiedPhones.get(phone);
		if (!phone || !expires || expires < Date.now())
			fail(403, 'not_phone_cert', '');
	}

	forgetList({ fields }) {
		const phone = text(fields.temp_user_phone);
		if (fields.mode !== 'forgotid' || !phone)
			fail(400, 'invalid_request', '');
		this.requireCertifiedPhone(phone);
		const code = text(fields.member_reg_cd);
		return { list: this.members.filter((m) => m.phone === phone && (!code || m.member_reg_cd === code))
			.map(forgetItem) };
	}

	findIdPwProc({ fields }) {
		const phone = text(fields.phone_num);
		this.requireCertifiedPhone(phone);
		const key = typeof fields.user_key === 'string' && /^\d+$/.test(fields.user_key) ? Number(fields.user_key) :
			fields.user_key;
		const member = this.members.find((m) => m.user_key === key && m.phone === phone);
		if (!member)
			fail(400, 'not_found_member', 'user_not_exists');
		if (member.member_reg_cd !== 'ID' && member.member_reg_cd !== 'PHONE')
			fail(403, 'proc_auth_error', '');
		if (!passwordAcceptable(fields.pass))
			fail(400, 'invalid_request', '');
		member.password = fields.pass;
		this.certifiedPhones.delete(phone);
		return {};
	}

	// --- /_control/ ------------------------------------------------------------------------------------------

	async handleControl(req, res, url) {
		const raw = await readBody(req);
		let body = {};
		try {
			body = raw && raw.length ? JSON.parse(raw.toString('utf8')) : {};
		} catch {
			return sendJson(res, 400, { error: 'body is not JSON' });
		}
		const path = url.pathname;
		if (req.method === 'POST' && path === '/_control/scenario') {
			const count = body.count === undefined || body.count === null ? null : body.count;
			if (count !== null && !(Number.isInteger(count) && count >= 0))
				return sendJson(res, 400, { error: 'count must be a whole number' });
			if (body.delay_ms !== undefined && !(Number.isInteger(body.delay_ms) && body.delay_ms >= 0))
				return sendJson(res, 400, { error: 'delay_ms must be a whole number' });
			if (!this.setScenario(body.name, count, body.only, body.delay_ms))
				return sendJson(res, 400, { error: `unknown scenario ${JSON.stringify(body.name)}` });
			return sendJson(res, 200, { scenario: this.scenario.name, remaining: this.scenario.remaining });
		}
		if (req.method === 'POST' && path === '/_control/reset') {
			this.reset();
			return sendJson(res, 200, {});
		}
		if (req.method === 'POST' && path === '/_control/update') {
			const out = update.control(this, body);
			return sendJson(res, out.status, out.body);
		}
		if (req.method === 'GET' && path === '/_control/update')
			return sendJson(res, 200, update.snapshot(this));
		if (req.method === 'POST' && path === '/_control/items') {
			const out = items.control(this, body);
			return sendJson(res, out.status, out.body);
		}
		if (req.method === 'GET' && path === '/_control/requests')
			return sendJson(res, 200, this.requestLog);
		if (req.method === 'GET' && path === '/_control/moderation')
			return sendJson(res, 200, moderation.snapshot(this));
		if (req.method === 'GET' && path === '/_control/lives')
			return sendJson(res, 200, live.lives(this));
		if (req.method === 'GET' && path === '/_control/held')
			return sendJson(res, 200, holds.snapshot(this));
		if (req.method === 'POST' && path === '/_control/held/release')
			return sendJson(res, 200, { released: holds.release(this) });
		if (req.method === 'GET' && path === '/_control/tokens')
			return sendJson(res, 200, this.issued);
		if (req.method === 'GET' && path === '/_control/state')
			return sendJson(res, 200, { scenario: this.scenario.name, remaining: this.scenario.remaining,
				phone_code: this.options.phoneCode });
		return sendJson(res, 404, { error: 'no such control endpoint' });
	}
}

module.exports = { Service, passwordAcceptable, USER_AGENT };
