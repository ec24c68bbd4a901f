'use strict';
// Lives of the stand-in: creating, joining and ending a live, the chat socket address, the failing-step scenarios of
// going live, and the record of the lives that exist and those ended (GET /_control/lives). A live created while the
// host's stored settings carry a password is private: joining it takes that password.

const crypto = require('node:crypto');
const { held } = require('./http');

const SCENARIOS = ['stream_refused', 'stream_sanction', 'stream_not_verified', 'stream_adults_only',
	'stream_not_permitted', 'socket_fails', 'join_fails', 'join_restricted', 'stream_late_reply'];

const META_ERRORS = { stream_not_verified: 'not_verified', stream_adults_only: 'adults_only',
	stream_not_permitted: 'not_permitted' };

/** The lives that exist now and those ended, for tests. */
function lives(service) {
	const view = (l) => ({ vod_key: l.vodKey, owner: l.owner, stream_key: l.streamKey });
	return { live: [...service.lives.values()].map(view), destroyed: service.destroyedLives.map(view) };
}

function routes(service, fail) {
	const create = ({ fields, member }) => {
		if (service.takeScenario(['stream_refused']))
			fail(500, 'internal_server_error', '');
		for (const key of ['video_width', 'video_height']) {
			const v = fields[key];
			if (!Number.isInteger(v) || v <= 0 || v > 8192)
				fail(400, 'invalid_request', key);
		}
		if (service.takeScenario(['stream_sanction']))
			return { sanction: { title: '방송 제한 <b>안내</b>', content: '운영정책 위반으로 방송이 제한됩니다.',
				sanction_type_cd: '21', start_at: '2026-01-01 00:00:00', end_at: '2099-12-31 23:59:59' } };
		const metaError = service.takeScenario(Object.keys(META_ERRORS));
		if (metaError)
			return { meta: { error: { code: META_ERRORS[metaError] } } };
		if (member.sanction)
			return { sanction: { title: '방송 제한', content: member.sanction.sanction_msg,
				sanction_type_cd: member.sanction.sanction_type_cd, start_at: member.sanction.sanction_start_date,
				end_at: member.sanction.sanction_end_date } };
		if (!member.bj_type_cd)
			return { meta: { error: { code: 'host_not_allowed' } } };
		const late = service.takeScenario(['stream_late_reply']);
		const vodKey = service.nextVodKey++;
		const streamKey = crypto.randomBytes(12).toString('hex');
		const settings = service.cast.settings.get(member.user_key);
		service.lives.set(String(vodKey), { vodKey, owner: member.user_key, streamKey,
			title: `${member.nick}의 방송`, start_at: Math.floor(Date.now() / 1000),
			passwd: settings && typeof settings.passwd === 'string' ? settings.passwd : '' });
		const reply = { stream: { vod_key: vodKey, rtmp_push_url: `${service.options.rtmpUrl}/${streamKey}` } };
		// The live exists from now on; its key reaches the client only when the held reply does.
		return late ? held(reply, service.scenarioDelayMs) : reply;
	};
	const destroy = ({ params, member }) => {
		const live = service.lives.get(params[0]);
		if (!live)
			fail(404, 'not_found', 'stream_not_exists');
		if (live.owner !== member.user_key)
			fail(403, 'writer_error', '');
		service.lives.delete(params[0]);
		service.destroyedLives.push(live);
		return {};
	};
	const sockets = ({ member }) => {
		if (service.takeScenario(['socket_fails']))
			fail(503, 'internal_server_error', '');
		return { socket_host: service.options.socketHost || service.urls.https || '',
			token: service.chat ? service.chat.issueToken(member) : service.newToken('socket') };
	};
	const join = ({ params, fields }) => {
		if (service.takeScenario(['join_fails']))
			fail(403, 'writer_error', '');
		const live = service.lives.get(params[0]);
		if (!live)
			return { meta: { error: 'stream_not_exists' } };
		if (live.passwd && fields.passwd !== live.passwd)
			fail(400, 'invalid_request', 'invalid_passwd');
		const owner = service.members.find((m) => m.user_key === live.owner);
		const restricted = service.takeScenario(['join_restricted']);
		return {
			stream: { nick: owner.nick, bj_profile_info: owner.bj_profile_info, title: live.title,
				start_at: live.start_at, end_at: 0, pull_url: `${service.options.rtmpUrl}/${live.streamKey}` },
			restrict: restricted ? { state: true, msg: '운영정책에 따라 이 라이브의 채팅 입장이 제한되었습니다.' } :
				{ state: false, msg: '' },
			contest: { info: { start_at: 0, duration: 0 }, list: [] },
		};
	};
	return [
		['POST', /^sockets$/, true, sockets],
		['POST', /^streams$/, true, create],
		['DELETE', /^streams\/(\d+)$/, true, destroy],
		['POST', /^streams\/(\d+)\/join$/, true, join],
	];
}

module.exports = { routes, lives, SCENARIOS };
