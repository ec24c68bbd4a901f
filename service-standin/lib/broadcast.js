'use strict';
// Broadcast set-up endpoints of the stand-in: the host's stored live settings, topics, fan levels, the contest
// MC search and host ranking, item uses, the favourites count and the stars of a live.

const { deferred } = require('./http');

const STRING_KEYS = ['kind', 'is_display', 'is_display_vod', 'is_rec', 'is_save', 'is_member_only', 'is_audio_only',
	'is_allow_video_chat', 'is_allow_chatting', 'is_donation', 'is_program', 'is_use_greetings', 'greetings_enter',
	'is_use_greetings_end', 'greetings_closing', 'is_boilerplate_text', 'is_use_notice', 'notice', 'is_use_mission',
	'is_display_mission', 'mission_sort_order', 'is_use_thumbnail', 'thumbnail', 'is_enter_notice',
	'is_sponsor_audio', 'is_view_list', 'is_sponsor_list', 'is_general_mc', 'is_manager_list', 'is_fanrank_list',
	'subject', 'theme_cd', 'theme_sub_cd', 'is_adult', 'passwd', 'stream_key', 'hashtag', 'vozo_contest_yn',
	'vozo_excel_yn', 'is_top_viewer', 'is_fanlank', 'is_host_visit', 'is_sponsor', 'is_tts', 'reg_date', 'mod_date'];
const NUMBER_KEYS = ['user_streaming_seq', 'user_key', 'allow_user_level', 'allow_fan_level', 'allow_vip_level',
	'donation_id', 'program_id', 'program_episode_no', 'poster_id', 'thumbnail_type', 'price', 'max_viewer',
	'vozo_target_cd', 'allow_fan_chatting_level', 'vozo_broadcast_time'];

const CATEGORIES = [
	{ group_cd: 'THEME', group_nm: '주제', code: 'T01', code_nm: '토크', code_description: '' },
	{ group_cd: 'THEME', group_nm: '주제', code: 'T02', code_nm: '게임', code_description: '' },
	{ group_cd: 'THEME', group_nm: '주제', code: 'T03', code_nm: '음악', code_description: '' },
];

const KINDS = new Set(['1', '9', '10']);

// settings_load_fails: the load of the stored settings fails (500). settings_save_held: a save (full or of a running
// live) is held back `delay_ms` of the scenario request (default 30 s) and done only then, when the service answers
// whoever still listens.
const SCENARIOS = ['settings_load_fails', 'settings_save_held'];
const SETTINGS_LOAD = /^sites\/(\d+)\/broadcast-setting\/bt-live-stream-setting-info$/;
const SETTINGS_SAVES = [/^sites\/(\d+)\/broadcast-setting\/user-boilerplate-text-proc$/,
	/^sites\/(\d+)\/broadcast-setting\/vozo-setting-update$/];

/** The route rows with the settings scenarios around the load and the saves. */
function withSettingsScenarios(service, fail, rows) {
	return rows.map(([method, pattern, auth, handler]) => {
		if (pattern.source === SETTINGS_LOAD.source)
			return [method, pattern, auth, (args) => {
				if (service.takeScenario(['settings_load_fails']))
					fail(500, 'internal_server_error', '');
				return handler(args);
			}];
		if (SETTINGS_SAVES.some((p) => p.source === pattern.source))
			return [method, pattern, auth, (args) => service.takeScenario(['settings_save_held']) ?
				deferred(() => handler(args), service.scenarioDelayMs) : handler(args)];
		return [method, pattern, auth, handler];
	});
}
const FLAG_KEYS = ['is_top_viewer', 'is_fanlank', 'is_host_visit', 'is_sponsor', 'is_tts', 'is_adult',
	'vozo_contest_yn', 'vozo_excel_yn', 'is_boilerplate_text'];

/** A live settings record with every key at its empty value, then `fields`. */
function streamingInfo(fields) {
	const info = {};
	for (const k of STRING_KEYS)
		info[k] = '';
	for (const k of NUMBER_KEYS)
		info[k] = 0;
	return Object.assign(info, fields);
}

/** The broadcast state at start-up: stored settings and fan grades per member key. */
function initialState() {
	const settings = new Map();
	settings.set(6000000001, streamingInfo({ user_streaming_seq: 1, user_key: 6000000001, kind: '1',
		subject: '데모 방송', theme_cd: 'T02', is_top_viewer: 'Y', is_host_visit: 'N', is_sponsor: 'Y',
		is_tts: 'N', is_fanlank: 'Y', is_adult: 'N', vozo_contest_yn: 'N', vozo_excel_yn: 'N', max_viewer: 100,
		reg_date: '2026-01-01 00:00:00', mod_date: '2026-01-01 00:00:00' }));
	return { settings, fanGrades: new Map([[6000000001, 150]]), nextSeq: 2, itemUses: [], nextItemUse: 1 };
}

function isFlag(v) {
	return v === 'Y' || v === 'N';
}

function checkSave(fields, fail) {
	// A host who never saved has no type yet; the panel then sends the empty settings it holds.
	if (fields.kind !== '' && !KINDS.has(fields.kind))
		fail(400, 'invalid_request', 'kind');
	for (const k of FLAG_KEYS)
		if (!isFlag(fields[k]))
			fail(400, 'invalid_request', k);
	if (typeof fields.subject !== 'string' || [...fields.subject].length > 20)
		fail(400, 'invalid_request', 'subject');
	if (typeof fields.passwd !== 'string' || ![0, 4].includes([...fields.passwd].length))
		fail(400, 'invalid_request', 'passwd');
	if (!Number.isInteger(fields.allow_fan_chatting_level) || fields.allow_fan_chatting_level < 0 ||
	    fields.allow_fan_chatting_level > 100)
		fail(400, 'invalid_request', 'allow_fan_chatting_level');
	const t = fields.vozo_broadcast_time;
	if (!Number.isInteger(t) || t < 0 || t > 180 || t % 30 !== 0)
		fail(400, 'invalid_request', 'vozo_broadcast_time');
	if (!Array.isArray(fields.contest_bj) || !Array.isArray(fields.datastring))
		fail(400, 'invalid_request', 'contest_bj');
}

function bjListItem(m) {
	return { user_key: m.user_key, nick: m.nick, type_cd: m.type_cd, sex: m.sex, bj_type_cd: m.bj_type_cd,
		user_level: m.user_level, vip_level: m.vip_level, bj_level: m.bj_level, bj_level_v2: m.bj_level_v2,
		host_level: m.host_level, kob_level: m.kob_level, profile_css: m.profile_css, profile_info: m.profile_info,
		phone_country_num: m.phone_country_num, inapp_supporters_yn: 'N', bj_profile_info: m.bj_profile_info,
		profile_id: m.profile_id || m.id, ck_subscript_cnt: 0, vozo_cnt: 0 };
}

/** The route rows [method, path pattern, needs bearer, handler] of this module for `service`; `fail(status, error,
 * ref)` throws the service's error reply. */
function routes(service, fail) {
	const st = () => service.cast;
	const hosts = () => service.members.filter((m) => m.bj_type_cd);
	return withSettingsScenarios(service, fail, [
		['GET', /^sites\/(\d+)\/broadcast-setting\/bt-live-stream-setting-info$/, true, ({ member }) => {
			const info = st().settings.get(member.user_key);
			return info ? { user_streaming_info: info, vozo_server_address: '' } : { vozo_server_address: '' };
		}],
		['GET', /^sites\/(\d+)\/broadcast-setting\/max-fan-level\/(\d+)$/, true, ({ params, member }) => {
			if (params[0] !== String(member.user_key))
				fail(403, 'writer_error', '');
			return { max_fan_grade_rank: st().fanGrades.get(member.user_key) || 0 };
		}],
		['GET', /^sites\/(\d+)\/broadcast-setting\/vozo-category-list$/, false, () => ({
			vozo_category_list: CATEGORIES })],
		['PUT', /^sites\/(\d+)\/broadcast-setting\/user-boilerplate-text-proc$/, true, ({ fields, member }) => {
			if (!member.bj_type_cd)
				fail(403, 'writer_error', '');
			checkSave(fields, fail);
			const s = st();
			const old = s.settings.get(member.user_key) ||
				streamingInfo({ user_streaming_seq: s.nextSeq++, user_key: member.user_key });
			const saved = Object.assign({}, old);
			for (const k of ['kind', 'subject', 'theme_cd', 'is_top_viewer', 'is_fanlank', 'is_host_visit',
				'is_sponsor', 'is_tts', 'is_adult', 'vozo_contest_yn', 'vozo_excel_yn', 'is_boilerplate_text',
				'passwd', 'max_viewer', 'allow_fan_chatting_level', 'vozo_broadcast_time'])
				if (k in fields)
					saved[k] = fields[k];
			saved.contest_bj = fields.contest_bj.map((b) => ({ bj_user_key: b && b.bj_user_key }));
			s.settings.set(member.user_key, saved);
			return {};
		}],
		['PUT', /^sites\/(\d+)\/broadcast-setting\/vozo-setting-update$/, true, ({ fields, member }) => {
			const live = service.lives.get(String(fields.vod_key));
			if (!live)
				fail(404, 'not_found', 'stream_not_exists');
			if (live.owner !== member.user_key || fields.bj_user_key !== member.user_key)
				fail(403, 'writer_error', '');
			if (typeof fields.passwd !== 'string' || ![0, 4].includes([...fields.passwd].length))
				fail(400, 'invalid_request', 'passwd');
			const s = st();
			const info = s.settings.get(member.user_key) ||
				streamingInfo({ user_streaming_seq: s.nextSeq++, user_key: member.user_key });
			for (const k of ['subject', 'theme_cd', 'is_tts', 'passwd', 'max_viewer'])
				if (k in fields)
					info[k] = fields[k];
			s.settings.set(member.user_key, info);
			live.passwd = fields.passwd;
			return {};
		}],
		['POST', /^sites\/(\d+)\/items\/bt-item-use-proc$/, true, ({ fields, member }) => {
			if (fields.mode !== 'use' || !Number.isInteger(fields.item_sn) || fields.item_sn <= 0)
				fail(400, 'invalid_request', 'item_sn');
			if (fields.action_user_key !== member.user_key)
				fail(403, 'writer_error', '');
			// The item holdings decide whether the use goes through; the record below keeps every accepted use.
			require('./items').use(service, member, fields, fail);
			const s = st();
			const use = { item_buy_sn: s.nextItemUse, item_use_sn: s.nextItemUse, ...fields };
			s.nextItemUse++;
			s.itemUses.push(use);
			return { item_buy_sn: use.item_buy_sn, item_use_sn: use.item_use_sn };
		}],
		['GET', /^sites\/(\d+)\/broadcast-setting\/contest-bj-search$/, false, ({ fields }) => {
			const keyword = typeof fields.keyword === 'string' ? fields.keyword : '';
			const limit = Math.max(0, Math.min(100, Number(fields.limit) || 0));
			const offset = Math.max(0, Number(fields.offset) || 0);
			const found = keyword === '' ? [] : hosts().filter((m) => m.nick.includes(keyword) ||
				(m.profile_id || m.id).includes(keyword));
			return { total_count: found.length, bj_list: found.slice(offset, offset + limit).map(bjListItem) };
		}],
		['GET', /^sites\/(\d+)\/rank\/host-ranking-list$/, false, ({ fields }) => {
			const limit = Math.max(0, Math.min(20, Number(fields.limit) || 0));
			const list = hosts().map((m, i) => ({ ranking_sn: i + 1, site_key: 2, user_key: m.user_key,
				date_type_cd: String(fields.date_type_cd || ''), group_no: 0, btuc_su: 0, rank_no: i + 1,
				reg_date: '2026-01-01 00:00:00', user_type_cd: m.type_cd, bj_type_cd: m.bj_type_cd, nick: m.nick,
				profile_css: m.profile_css, user_level: m.user_level, vip_level: m.vip_level, bj_level: m.bj_level,
				vvip_level: m.vvip_level, bj_level_v2: m.bj_level_v2, host_level: m.host_level,
				kob_level: m.kob_level, profile_info: m.profile_info, bj_profile_info: m.bj_profile_info,
				profile_id: m.profile_id || m.id, ck_subscript_cnt: 0, vozo_cnt: 0, history_rank_no: 0,
				report_cnt: 0, follower_cnt: 0, fan_cnt: 0, follow_cnt: 0 }));
			return { total_count: list.length, more_yn: list.length > limit ? 'Y' : 'N',
				ranking_list: list.slice(0, limit) };
		}],
		['GET', /^sites\/(\d+)\/user\/favorite-count$/, true, ({ member }) => ({
			total_count: member.bj_type_cd ? 128 : 0 })],
		// The donors of a live are shown to its host only.
		['GET', /^sites\/(\d+)\/calculate\/vozo-vod-star-use-list\/(\d+)$/, true, ({ params, member }) => {
			const live = service.lives.get(params[0]);
			if (!live)
				return { total_count: 0, star_count_info: { count_su: 0, total_use_star: 0 },
					vozo_vod_star_use_list: [] };
			if (live.owner !== member.user_key)
				fail(403, 'writer_error', '');
			const fan = service.members.find((m) => m.id === 'tavixviewer');
			return { total_count: 1, star_count_info: { count_su: 1, total_use_star: 50 },
				vozo_vod_star_use_list: [{ sum_star: 50, user_key: fan.user_key, fan_level: 1,
					fan_level_sticker: 0, fan_grade_rank: '1', nick: fan.nick, type_cd: fan.type_cd,
					bj_type_cd: fan.bj_type_cd, user_level: fan.user_level, vip_level: fan.vip_level,
					bj_level: fan.bj_level, vvip_level: fan.vvip_level, bj_level_v2: fan.bj_level_v2,
					host_level: fan.host_level, kob_level: fan.kob_level, sex: fan.sex,
					phone_country_num: fan.phone_country_num, profile_css: '', profile_info: '',
					bj_profile_info: '', profile_id: '', user_nick: fan.nick }] };
		}],
	]);
}

module.exports = { routes, initialState, streamingInfo, STRING_KEYS, NUMBER_KEYS, SCENARIOS };
