'use strict';
// The viewer lists of a live: the viewers now watching, the donation history, the top viewers and the host's
// favourites. Lists page by key: the cursor is the user key of the last item received (0 for the first page), so each
// list is kept in ascending key order. Keys from the hundredth viewer on lie above 2^31 on purpose.

const SCENARIOS = ['viewers_fail', 'viewers_empty'];

const VIEWER_COUNT = 250;
const DONATION_COUNT = 199;
const TOP_COUNT = 150;
const MAX_LIMIT = 100;

/** The viewers of every live, in ascending key order. */
function viewerList() {
	const out = [];
	for (let i = 0; i < VIEWER_COUNT; i++) {
		const key = i < 99 ? 5000 + i : 3000000000 + i;
		out.push({
			user_key: key,
			nick: i === 1 ? '<b>굵은닉</b>' : `시청자${i + 1}`,
			profile_info: '',
			use_stars: (VIEWER_COUNT - i) * 10,
			fan_grade_rank: i % 5 === 0 ? 15 : 0,
			fan_level_sticker: i < 3 ? i + 1 : 0,
			block: i === 2,
			chat_block: i === 2,
			manager: i === 2,
			is_hide_user: i === 3,
		});
	}
	return out;
}

const VIEWERS = viewerList();

/** The page of `list` after `cursor` (a user key; 0 = from the start), at most `limit` items. */
function pageAfter(list, cursor, limit) {
	const after = Number(cursor) || 0;
	const count = Math.min(MAX_LIMIT, Math.max(0, Number(limit) || 0));
	return list.filter((v) => v.user_key > after).slice(0, count);
}

function donation(v, i) {
	return { lusu_sn: 700000 + i, user_key: v.user_key, target_code: 'VOD', use_star: 1000 + i * 1000,
		gift_type_cd: 1, gift_id: 10 + (i % 4), reg_date: '2026-01-01 00:00:00', nick: v.nick, profile_css: '',
		profile_info: v.profile_info, gift_icon_img: '', is_hide_user: v.is_hide_user };
}

function topUser(v) {
	return { user_key: v.user_key, nick: v.nick, profile_info: v.profile_info, use_stars: v.use_stars,
		fan_grade_rank: v.fan_grade_rank, fan_level_sticker: v.fan_level_sticker, block: v.block,
		chat_block: v.chat_block, is_hide_user: v.is_hide_user };
}

function favorite(v, i, member) {
	return { favorite_sn: 9000000000 + i, user_key: member.user_key, target_user_key: v.user_key, user_push_yn: 'Y',
		reg_date: '2026-01-01 00:00:00', fan_grade_rank: String(v.fan_grade_rank), type_cd: 1, bj_type_cd: 0,
		nick: v.nick, user_level: 0, vip_level: 0, bj_level: 0, vvip_level: 0, bj_level_v2: 0, host_level: 0,
		kob_level: 0, sex: '', phone_country_num: '', state_memo: '', bj_state_memo: '', profile_css: '',
		profile_info: v.profile_info, bj_profile_info: '', profile_id: `viewer${i + 1}` };
}

/** Routes of the viewer lists: [method, path pattern, member required, handler]. */
function routes(service, fail) {
	const wrap = (path, handler) => (args) => {
		if (service.takeScenario(['viewers_fail'], path))
			fail(500, 'internal_server_error', '');
		if (service.scenarioIs(['viewers_empty']))
			return handler({ ...args, list: [] });
		return handler({ ...args, list: VIEWERS });
	};
	const users = ({ fields, list }) => ({ meta: { error: '' },
		users: pageAfter(list, fields.last_id, fields.limit) });
	const donations = ({ fields, list }) => ({
		star_count_info: { count_su: Math.min(list.length, DONATION_COUNT),
			total_use_star: list.slice(0, DONATION_COUNT).reduce((sum, v, i) => sum + donation(v, i).use_star, 0) },
		vod_bj_star_v1_list: pageAfter(list.slice(0, DONATION_COUNT).map(donation), fields.offset, fields.limit) });
	const topUsers = ({ fields, list }) => ({ meta: { error: '' },
		users: pageAfter(list.slice(0, TOP_COUNT).map(topUser), fields.offset, fields.limit) });
	const favorites = ({ fields, list, member }) => {
		const offset = Math.max(0, Number(fields.offset) || 0);
		const all = list.slice(0, 5).map((v, i) => favorite(v, i, member));
		return { favorite_list: all.filter((f) => f.target_user_key > offset)
			.slice(0, Math.min(MAX_LIMIT, Math.max(0, Number(fields.limit) || 0))) };
	};
	return [
		['GET', /^streams\/(\d+)\/users$/, true, wrap('streams/users', users)],
		['GET', /^sites\/(\d+)\/calculate\/vod-bj-star-v1\/(\d+)$/, true, wrap('vod-bj-star-v1', donations)],
		['GET', /^streams\/(\d+)\/top-users$/, true, wrap('top-users', topUsers)],
		['GET', /^sites\/(\d+)\/user\/my-favorite$/, true, wrap('my-favorite', favorites)],
	];
}

module.exports = { routes, pageAfter, SCENARIOS, VIEWERS };
