'use strict';
// The stand-in's chat server: socket.io 4 under the path /velrin/ on the stand-in's API listeners. Each chat token
// is a JWT whose "iss" names the namespace ("/" + iss) the client connects to with auth {token}. Joins and chat
// lines are acknowledged and recorded (GET /_control/chat); POST /_control/chat/emit sends scripted events, written
// in the chat server's own serialized strings, into the chat of a live.

const crypto = require('node:crypto');
const { Server } = require('socket.io');
const { readBody, sendJson } = require('./http');

const PATH = '/velrin/';
const SCENARIOS = ['chat_refused', 'chat_ack_lost', 'chat_freeze'];
const TOKEN_TTL_S = 60 * 60;
const LOG_LIMIT = 10000;

// --- wire strings: the inverse of the studio's decoder ------------------------------------------------------------

function hex3(n) {
	if (n > 0xfff)
		throw new Error(`item of ${n} characters is too long for the chat's strings`);
	return n.toString(16).toUpperCase().padStart(3, '0');
}

/** One serialized-list item: undefined invalid, null, booleans, integers, {list: [...]} nested, else a string. */
function encodeItem(v) {
	if (v === undefined)
		return '0';
	if (v === null)
		return '1';
	if (v === true || v === false)
		return v ? '2' : '3';
	if (typeof v === 'number' || typeof v === 'bigint') {
		const text = String(typeof v === 'number' ? Math.trunc(v) : v);
		return `4${hex3(text.length)}${text}`;
	}
	if (typeof v === 'object' && Array.isArray(v.list)) {
		const inner = encodeList(v.list);
		return `A${hex3(inner.length)}${inner}`;
	}
	const text = String(v);
	return `5${hex3(text.length)}${text}`;
}

/** A serialized list (no length prefix). */
function encodeList(items) {
	return items.map(encodeItem).join('');
}

/** One entity segment: letter, length, body list. */
function segment(letter, items) {
	const body = encodeList(items);
	return `${letter}${hex3(body.length)}${body}`;
}

const entity = {
	container: () => segment('D', ['node-1', 'velrin', 'kr']),
	userSocket: (id) => segment('H', [id, 'websocket', '']),
	/** levelWord: badge type in bits 7-10, honour score in bits 11-17. */
	user: ({ key, nick, profile = '', level = 0, honor = 0 }) =>
		segment('G', [String(key), nick, profile, ((honor & 0x7f) << 11) | ((level & 0xf) << 7), '']),
	/** flags: role bits 2-3, fan level 4-11, top-fan place 12-13, subscriber 14, ghost 15. */
	userChannel: ({ role = 0, fanLevel = 0, fanRank = 0, subscriber = false, ghost = null }) =>
		segment('I', ['member', 0, ((role & 3) << 2) | ((fanLevel & 0xff) << 4) | ((fanRank & 3) << 12) |
			(subscriber ? 1 << 14 : 0) | (ghost ? 1 << 15 : 0),
		encodeList([0, '', ghost ? ghost.nick : null, ghost ? ghost.profile : null])]),
	channel: (vod) => segment('J', [String(vod), 'live', 'vozo', 0, '', 'public', '', Number(vod)]),
	counter: (vod, count) => segment('P', [String(vod), count, 0, 0, 0]),
	alert: (code) => segment('Q', ['notice', code]),
};

// --- tokens --------------------------------------------------------------------------------------------------------

function b64url(value) {
	return Buffer.from(typeof value === 'string' ? value : JSON.stringify(value)).toString('base64url');
}

class ChatServer {
	constructor(service) {
		this.service = service;
		this.secret = crypto.randomBytes(32);
		this.io = new Server({ path: PATH, serveClient: false });
		const hosts = this.io.of(/^\/.+$/);
		hosts.use((socket, next) => this.admit(socket, next));
		hosts.on('connection', (socket) => this.onConnection(socket));
		// The root namespace has no issuer: every connection there is refused.
		this.io.of('/').use((socket, next) => this.admit(socket, next));
		this.tokens = new Map();
		this.reset();
	}

	/** Forgets the records (tokens stay valid: a reset does not cut a running chat). */
	reset() {
		this.log = { connections: [], refused: [], joins: [], talks: [], acks: [] };
		for (const timer of this.floods || [])
			clearInterval(timer);
		this.floods = new Set();
	}

	attach(server) {
		this.io.attach(server, { path: PATH });
	}

	/** A chat token for member: a JWT signed by the stand-in whose "iss" routes to the host's namespace. */
	issueToken(member) {
		const now = Math.floor(Date.now() / 1000);
		const head = b64url({ alg: 'HS256', typ: 'JWT' });
		const body = b64url({ iss: `vozo-${member.user_key}`, sub: String(member.user_key), iat: now,
			exp: now + TOKEN_TTL_S, nonce: crypto.randomBytes(6).toString('base64url') });
		const sig = crypto.createHmac('sha256', this.secret).update(`${head}.${body}`).digest('base64url');
		const token = `${head}.${body}.${sig}`;
		this.tokens.set(token, member.user_key);
		this.service.issued.push({ kind: 'socket', token });
		return token;
	}

	/** The claims of a token this stand-in signed and handed out, or null. */
	verify(token) {
		if (typeof token !== 'string' || !this.tokens.has(token))
			return null;
		const [head, body, sig] = token.split('.');
		const want = crypto.createHmac('sha256', this.secret).update(`${head}.${body}`).digest();
		const got = Buffer.from(sig || '', 'base64url');
		if (got.length !== want.length || !crypto.timingSafeEqual(got, want))
			return null;
		try {
			const claims = JSON.parse(Buffer.from(body, 'base64url').toString('utf8'));
			return claims.exp > Date.now() / 1000 ? claims : null;
		} catch {
			return null;
		}
	}

	admit(socket, next) {
		const nsp = socket.nsp.name;
		const token = socket.handshake.auth && socket.handshake.auth.token;
		const claims = this.verify(token);
		let reason = '';
		if (this.service.takeScenario(['chat_refused']))
			reason = 'refused';
		else if (!claims)
			reason = 'invalid_token';
		else if (nsp !== `/${claims.iss}`)
			reason = 'wrong_namespace';
		if (reason) {
			this.record('refused', { nsp, reason, token_present: typeof token === 'string' && token !== '' });
			const e = new Error(reason);
			e.data = { reason };
			return next(e);
		}
		socket.data.userKey = this.tokens.get(token);
		next();
	}

	record(kind, entry) {
		const list = this.log[kind];
		list.push({ ...entry, at: Date.now() });
		if (list.length > LOG_LIMIT)
			list.shift();
	}

	member(userKey) {
		return this.service.members.find((m) => m.user_key === userKey) || { user_key: userKey, nick: '' };
	}

	onConnection(socket) {
		const member = this.member(socket.data.userKey);
		this.record('connections', { nsp: socket.nsp.name, user_key: member.user_key, id: socket.id,
			auth: Object.keys(socket.handshake.auth || {}) });
		socket.emit('me', `1|${entity.container()}${entity.user({ key: member.user_key, nick: member.nick,
			profile: member.profile_info || '' })}${entity.userSocket(socket.id)}`);
		socket.on('join', (vod, ack) => {
			const live = typeof vod === 'string' ? this.service.lives.get(vod) : null;
			const ok = !!live && live.owner === member.user_key;
			this.record('joins', { nsp: socket.nsp.name, vod_key: vod, user_key: member.user_key, ok });
			if (ok)
				socket.data.vod = vod;
			if (typeof ack === 'function')
				ack(ok ? 'ok' : 'not_found');
			if (ok)
				socket.emit('sys', `CCr|${entity.counter(vod, this.inLive(vod).length)}`);
		});
		socket.on('talk', (line, ack) => {
			const text = typeof line === 'string' ? line : '';
			const bar = text.indexOf('|');
			const vod = bar < 0 ? '' : text.slice(0, bar);
			const ok = bar >= 0 && vod === socket.data.vod;
			this.record('talks', { nsp: socket.nsp.name, vod_key: vod, text: bar < 0 ? text : text.slice(bar + 1),
				user_key: member.user_key, ok });
			const answer = () => {
				if (typeof ack === 'function')
					ack(ok ? 'ok' : 'not_joined');
			};
			// The line is taken, but its acknowledgement waits until the connection is gone, so it never arrives:
			// chat_ack_lost cuts the transport at once, chat_freeze goes silent (no pings) until the client gives up.
			const lost = this.service.takeScenario(['chat_ack_lost', 'chat_freeze']);
			if (!lost)
				return answer();
			socket.conn.once('close', answer);
			if (lost === 'chat_ack_lost')
				return socket.conn.close();
			clearTimeout(socket.conn.pingIntervalTimer);
			clearTimeout(socket.conn.pingTimeoutTimer);
		});
	}

	/** The chat sockets that joined live vod (every chat socket when vod is empty). */
	inLive(vod) {
		const sockets = [];
		for (const nsp of this.io._nsps.values())
			for (const socket of nsp.sockets.values())
				if (!vod || socket.data.vod === vod)
					sockets.push(socket);
		return sockets;
	}

	/** The event of a scripted scenario as [name, ...args]. */
	scripted(body, vod) {
		const viewer = { key: body.user_key || 6000000002, nick: body.nick || '시청자', profile: body.profile || '',
			level: body.level || 0, honor: body.honor || 0 };
		const membership = { role: body.role || 0, fanLevel: body.fan_level || 0, fanRank: body.fan_rank || 0,
			subscriber: !!body.subscriber, ghost: body.ghost || null };
		const who = `${entity.userChannel(membership)}${entity.user(viewer)}`;
		const v = Number(vod) || 0;
		switch (body.scenario) {
		case 'talk':
			return ['talk', 1, `${vod}|${body.text || '안녕하세요'}`, who];
		case 'entry':
			return ['sys', `CU1|${who}`];
		case 'exit':
			return ['sys', `CU0|${who}`];
		case 'kick':
			return ['sys', `CUK|${who}${entity.alert('kick')}`];
		case 'viewer_count':
			return ['sys', `CCr|${entity.counter(vod, body.count || 0)}`];
		case 'kill':
			return ['sys', `C0|${entity.channel(vod)}${entity.alert('kill:a')}`];
		case 'maintenance':
			return ['sys', `C0|${entity.channel(vod)}${entity.alert('maintenance')}`];
		case 'notice':
			return ['mng', encodeList([v, 1]), body.text || '안내 메시지입니다.'];
		case 'donation': {
			const g = body.gift || {};
			return ['dn', encodeList([v, 1]), who, encodeList([g.count || 10, g.name || '별풍선', g.effect || '',
				g.display_type === undefined ? 0 : g.display_type, g.key || 'gift-1', g.combo || 1, 0, g.voice || '',
				0, g.sound || '', g.recipient || '', g.duration || 5000, g.format || 1])];
		}
		case 'item_gift': {
			const i = body.item || {};
			return ['cun', encodeList([v, 21]), who, encodeList([i.name || '리스트업', true, 1, i.voice || ''])];
		}
		case 'bookmark':
			return ['cun', encodeList([v, 12, body.count || 0])];
		case 'top_fans':
			return ['cn', encodeList([v, 91, ...(body.keys || [null, null, null]).slice(0, 3)])];
		case 'manager':
			return ['cn', encodeList([v, 6, body.status !== false, viewer.nick])];
		default:
			return null;
		}
	}

	/** Calls send(0 .. count-1) at rate calls a second, on a 10 ms tick that catches up with the clock. */
	pace(count, rate, send) {
		const start = Date.now();
		let done = 0;
		const timer = setInterval(() => {
			const due = Math.min(count, Math.floor(((Date.now() - start) * rate) / 1000));
			for (; done < due; done++)
				send(done);
			if (done >= count) {
				clearInterval(timer);
				this.floods.delete(timer);
			}
		}, 10);
		this.floods.add(timer);
	}

	/** POST /_control/chat/emit, /_control/chat/close; GET /_control/chat. */
	async handleControl(req, res, url) {
		const raw = await readBody(req);
		let body = {};
		try {
			body = raw && raw.length ? JSON.parse(raw.toString('utf8')) : {};
		} catch {
			return sendJson(res, 400, { error: 'body is not JSON' });
		}
		const vod = body.vod_key === undefined || body.vod_key === null ? '' : String(body.vod_key);
		if (req.method === 'GET' && url.pathname === '/_control/chat')
			return sendJson(res, 200, { ...this.log, sockets: this.inLive('').map((s) => ({ nsp: s.nsp.name,
				vod_key: s.data.vod || null, user_key: s.data.userKey })) });
		if (req.method === 'POST' && url.pathname === '/_control/chat/emit') {
			const event = body.event ? [body.event, ...(Array.isArray(body.args) ? body.args : [])] :
				this.scripted(body, vod);
			if (!event)
				return sendJson(res, 400, { error: `unknown chat scenario ${JSON.stringify(body.scenario)}` });
			const targets = this.inLive(vod);
			// "repeat" sends a scripted scenario (not a raw event) that many times, each line numbered, for long-running loads;
			// "rate" spreads them at that many lines a second instead of sending them at once.
			const repeat = body.event ? 1 : Math.min(Math.max(Number(body.repeat) || 1, 1), 1000000);
			const line = (i) => (repeat === 1 ? event : this.scripted({ ...body, text: `${body.text || 'line'} ${i}` }, vod));
			const send = (i) => {
				const next = line(i);
				for (const socket of targets)
					socket.emit(...next);
			};
			const rate = Number(body.rate) || 0;
			if (rate > 0 && repeat > 1)
				this.pace(repeat, rate, send);
			else
				for (let i = 0; i < repeat; i++)
					send(i);
			return sendJson(res, 200, { sent: targets.length, event, repeat, rate });
		}
		if (req.method === 'POST' && url.pathname === '/_control/chat/close') {
			// "drop" cuts the transport (clients reconnect); "close" ends the namespace (clients do not).
			const targets = this.inLive(vod);
			for (const socket of targets) {
				if (body.mode === 'close')
					socket.disconnect(false);
				else
					socket.conn.close();
			}
			return sendJson(res, 200, { closed: targets.length });
		}
		return sendJson(res, 404, { error: 'no such control endpoint' });
	}

}

/** Attaches the chat server to the given HTTP(S) servers; returns it. */
function attach(service, servers) {
	const chat = new ChatServer(service);
	for (const server of servers)
		chat.attach(server);
	return chat;
}

module.exports = { attach, ChatServer, encodeItem, encodeList, segment, entity, SCENARIOS, PATH };
