'use strict';
// Gift star ranking of a live (the studio's gift banner): GET sites/<site>/calculate/vozo-gift-sticker-list/<vod>,
// without a bearer token. Its pictures point at the stand-in's asset fixtures (lib/assets.js). Scenarios:
// gift_rank_fails (500), gift_rank_empty (empty list), gift_rank_one / gift_rank_two (one or two entries),
// gift_rank_bad (the list is not an array).

const SCENARIOS = ['gift_rank_fails', 'gift_rank_empty', 'gift_rank_one', 'gift_rank_two', 'gift_rank_bad'];

/** One vozo_gift_star_rank_list entry with every key of the ranking. */
function rankItem(service, vodKey, place, userKey, nick, stars, giftId) {
	const base = `${service.urls.https}/assets`;
	return {
		log_sn: 9000000000 + place, vod_key: vodKey, user_key: userKey, type_cd: 1, gift_id: giftId,
		gift_icon_img: `${base}/gifts/icons/${giftId}/wide.png`, gift_star_cnt: stars,
		reg_date: `2026-12-18 01:0${place}:00`, nick, profile_info: `${base}/profiles/${userKey}/photo.jpg`,
	};
}

/** The ranking of a live: four donors, the best first. */
function ranking(service, vodKey) {
	return [
		rankItem(service, vodKey, 1, 6000000002, '첫번째후원자', 1500, 101),
		rankItem(service, vodKey, 2, 6000000003, '두번째', 999, 102),
		rankItem(service, vodKey, 3, 6000000004, '<b>세번째</b>', 12345, 301),
		rankItem(service, vodKey, 4, 6000000005, '네번째', 10, 101),
	];
}

function routes(service, fail) {
	const stickerList = ({ params }) => {
		const vodKey = params[0];
		if (!/^[1-9]\d{0,18}$/.test(vodKey))
			fail(404, 'not_found', '');
		const scenario = service.takeScenario(SCENARIOS);
		if (scenario === 'gift_rank_fails')
			fail(500, 'internal_server_error', '');
		if (scenario === 'gift_rank_bad')
			return { vozo_gift_star_rank_list: 'none' };
		const all = ranking(service, Number(vodKey));
		const count = { gift_rank_empty: 0, gift_rank_one: 1, gift_rank_two: 2 }[scenario];
		return { vozo_gift_star_rank_list: count === undefined ? all : all.slice(0, count) };
	};
	return [['GET', /^sites\/(\d+)\/calculate\/vozo-gift-sticker-list\/(\d+)$/, false, stickerList]];
}

module.exports = { routes, ranking, SCENARIOS };
