'use strict';
// The stand-in's chat server spoken to at the wire level (Engine.IO 4 text frames over a plain WebSocket): the
// token's namespace and its refusals, acknowledged joins and chat lines, scripted events in the chat's own strings.

const { describe, test, before, after, beforeEach } = require('node:test');
const assert = require('node:assert/strict');
const path = require('node:path');
const { startStandin, api, control, signIn } = require('./helpers');

const standinDir = path.resolve(process.env.TAVIX_STANDIN_DIR || path.join(__dirname, '../../service-standin'));
const WebSocket = require(require.resolve('ws', { paths: [standinDir] }));
const chat = require(path.join(standinDir, 'lib/chat.js'));

let standin;
let base;
before(async () => {
	standin = await startStandin();
	base = standin.info.http;
});
after(() => standin.stop());
beforeEach(() => control(standin.info, 'POST', 'reset', {}));

/** A raw chat connection: frames arrive in `frames`; next(pred) waits for the first unread one matching. */
function open() {
	const ws = new WebSocket(`${base.replace('http', 'ws')}/velrin/?EIO=4&transport=websocket`);
	const frames = [];
	const waiters = [];
	ws.on('message', (data) => {
		const text = data.toString();
		if (text === '2')
			return ws.send('3');
		frames.push(text);
		for (const w of waiters.splice(0))
			w();
	});
	const next = (pred, ms = 5000) => new Promise((resolve, reject) => {
		const timer = setTimeout(() => reject(new Error(`no matching frame; got ${JSON.stringify(frames)}`)), ms);
		const look = () => {
			const i = frames.findIndex(pred);
			if (i >= 0) {
				clearTimeout(timer);
				resolve(frames.splice(i, 1)[0]);
			} else {
				waiters.push(look);
			}
		};
		look();
	});
	const close = () => new Promise((resolve) => {
		if (ws.readyState === WebSocket.CLOSED)
			return resolve();
		ws.once('close', resolve);
		ws.close();
	});
	return { ws, next, send: (t) => ws.send(t), close };
}

async function liveAndToken() {
	const t = (await signIn(base)).jwttoken.access_token;
	const live = await api(base, 'POST', 'streams', { token: t, fields: { video_width: 1280, video_height: 720,
		device_type: 0 } });
	const sockets = await api(base, 'POST', 'sockets', { token: t });
	assert.equal(sockets.status, 200);
	const iss = JSON.parse(Buffer.from(sockets.json.token.split('.')[1], 'base64url')).iss;
	return { vod: String(live.json.stream.vod_key), token: sockets.json.token, nsp: `/${iss}`,
		host: sockets.json.socket_host };
}

async function connect(nsp, token) {
	const c = open();
	assert.match(await c.next((f) => f.startsWith('0')), /"sid"/);
	c.send(`40${nsp ? `${nsp},` : ''}${JSON.stringify({ token })}`);
	return c;
}

describe('wire strings', () => {
	test('items and entity segments are written as the studio decodes them', () => {
		assert.equal(chat.segment('G', ['7', 'ab', '', 0, '']), 'G018500175002ab5000400105000');
		const cases = [[undefined, '0'], [null, '1'], [true, '2'], [false, '3'], [123, '4003123'],
			['abc', '5003abc'], [{ list: [true, false] }, 'A00223'], ['한글', '5002한글']];
		for (const [value, wire] of cases)
			assert.equal(chat.encodeItem(value), wire, JSON.stringify(value));
		assert.throws(() => chat.encodeItem('x'.repeat(4096)));
	});
});

describe('the chat connection', () => {
	test('the token routes to its namespace; join and talk are acknowledged and recorded', async () => {
		const { vod, token, nsp, host } = await liveAndToken();
		assert.equal(host, standin.info.https);
		const c = await connect(nsp, token);
		assert.match(await c.next((f) => f.startsWith(`40${nsp},`)), /"sid"/);
		const me = JSON.parse((await c.next((f) => f.startsWith(`42${nsp},`))).slice(nsp.length + 3));
		assert.equal(me[0], 'me');
		assert.match(me[1], /^1\|D[0-9A-F]{3}.*G[0-9A-F]{3}.*H[0-9A-F]{3}/);
		c.send(`42${nsp},7["join","${vod}"]`);
		assert.equal(await c.next((f) => f.startsWith(`43${nsp},7`)), `43${nsp},7["ok"]`);
		c.send(`42${nsp},8["talk","${vod}|반가워요"]`);
		assert.equal(await c.next((f) => f.startsWith(`43${nsp},8`)), `43${nsp},8["ok"]`);
		const log = (await control(standin.info, 'GET', 'chat')).json;
		assert.deepEqual(log.joins.map((j) => [j.vod_key, j.ok]), [[vod, true]]);
		assert.deepEqual(log.talks.map((t) => [t.vod_key, t.text]), [[vod, '반가워요']]);
		assert.equal(log.connections[0].nsp, nsp);
		await c.close();
	});

	test('a wrong token, a wrong namespace, the root namespace and the refusing scenario are refused', async () => {
		const { token, nsp } = await liveAndToken();
		const cases = [
			{ nsp, token: `${token}x`, reason: 'invalid_token' },
			{ nsp: '/vozo-1', token, reason: 'wrong_namespace' },
			{ nsp: '', token, reason: 'wrong_namespace' },
			{ nsp, token, reason: 'refused', scenario: 'chat_refused' },
		];
		for (const k of cases) {
			if (k.scenario)
				await control(standin.info, 'POST', 'scenario', { name: k.scenario, count: 1 });
			const c = await connect(k.nsp, k.token);
			const reply = await c.next((f) => f.startsWith(`44${k.nsp}`));
			assert.match(reply, new RegExp(`"message":"${k.reason}"`), JSON.stringify(k));
			await c.close();
		}
		// The scenario was used up: the same token now gets in.
		const c = await connect(nsp, token);
		await c.next((f) => f.startsWith(`40${nsp},`));
		await c.close();
	});

	test('scripted events reach the sockets of the live only, in the chat strings', async () => {
		const { vod, token, nsp } = await liveAndToken();
		const c = await connect(nsp, token);
		await c.next((f) => f.startsWith(`42${nsp},["me"`));
		const emit = (body) => control(standin.info, 'POST', 'chat/emit', { vod_key: vod, ...body });
		assert.equal((await emit({ scenario: 'talk' })).json.sent, 0, 'nobody joined yet');
		c.send(`42${nsp},1["join","${vod}"]`);
		await c.next((f) => f.startsWith(`43${nsp},1`));
		await c.next((f) => f.includes('"CCr|'));
		const cases = [
			['talk', /^\["talk",1,"\d+\|hi","I[0-9A-F]{3}.*G[0-9A-F]{3}/, { text: 'hi' }],
			['kill', /^\["sys","C0\|J[0-9A-F]{3}.*Q[0-9A-F]{3}5006notice5006kill:a"\]$/],
			['donation', /^\["dn","4[0-9A-F]{3}\d+4001\d","I.*","4002105003별풍선/],
			['item_gift', /^\["cun","4[0-9A-F]{3}\d+400221","I.*","5004리스트업2/],
			['bookmark', /^\["cun","4[0-9A-F]{3}\d+40021240013"\]$/, { count: 3 }],
		];
		for (const [scenario, shape, extra] of cases) {
			assert.equal((await emit({ scenario, ...extra })).json.sent, 1, scenario);
			const frame = await c.next((f) => f.startsWith(`42${nsp},[`));
			assert.match(frame.slice(nsp.length + 3), shape, scenario);
		}
		const unknown = await emit({ scenario: 'nope' });
		assert.equal(unknown.status, 400);
		await c.close();
	});

	test('a dropped transport and a closed namespace look different to the client', async () => {
		const { vod, token, nsp } = await liveAndToken();
		const c = await connect(nsp, token);
		await c.next((f) => f.startsWith(`42${nsp},["me"`));
		c.send(`42${nsp},1["join","${vod}"]`);
		await c.next((f) => f.startsWith(`43${nsp},1`));
		assert.equal((await control(standin.info, 'POST', 'chat/close', { vod_key: vod, mode: 'close' })).json.closed,
			1);
		assert.equal(await c.next((f) => f.startsWith('41')), `41${nsp},`);
		await c.close();
		const d = await connect(nsp, token);
		await d.next((f) => f.startsWith(`42${nsp},["me"`));
		d.send(`42${nsp},1["join","${vod}"]`);
		await d.next((f) => f.startsWith(`43${nsp},1`));
		const closed = new Promise((resolve) => d.ws.once('close', resolve));
		await control(standin.info, 'POST', 'chat/close', { vod_key: vod, mode: 'drop' });
		await closed;
	});
});
