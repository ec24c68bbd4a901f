'use strict';
// The stand-in's members at start-up (and after /_control/reset). Keys above 2^32 catch narrowed integers.

const base = {
	login_date: '', phone_country_num: 'KR_82', phone: '', type_cd: 1, bj_type_cd: 0, user_level: 1, vip_level: 0,
	bj_level: 0, vvip_level: 0, bj_level_v2: 0, host_level: 0, kob_level: 0, sex: 'M', profile_css: '',
	profile_info: '', bj_profile_info: '', profile_id: '', rank_no: 0, gubn: '', star_cnt: 0, sanction: null,
	password: null, social_id: null,
};

function member(fields) {
	return Object.assign({}, base, fields);
}

/** Returns a fresh list of the seeded members. */
function seedMembers() {
	return [
		member({ user_key: 6000000001, id: 'tavixdemo', password: 'Demo1234!', nick: '타빅스데모', phone: '01012345678',
			reg_method_cd: 'ID', member_reg_cd: 'ID', bj_type_cd: 1, host_level: 3, bj_level: 3, vip_level: 2,
			star_cnt: 1200, profile_id: 'tavixdemo' }),
		member({ user_key: 6000000002, id: 'tavixviewer', password: 'Viewer1234!', nick: '시청자', phone: '01022223333',
			reg_method_cd: 'ID', member_reg_cd: 'ID', bj_type_cd: 0, vip_level: 1, star_cnt: 30 }),
		member({ user_key: 6000000003, id: 'tavixbanned', password: 'Banned1234!', nick: '제재회원', phone: '01033334444',
			reg_method_cd: 'ID', member_reg_cd: 'ID', bj_type_cd: 1,
			sanction: { sanction_type_cd: 'LOGIN', sanction_msg: '운영정책 위반으로 이용이 제한된 계정입니다.',
				sanction_start_date: '2026-01-01 00:00:00', sanction_end_date: '2099-12-31 23:59:59' } }),
		member({ user_key: 6000000011, id: 'google-sub-1001', social_id: 'google-sub-1001', nick: '구글호스트',
			reg_method_cd: 'G', member_reg_cd: 'G', bj_type_cd: 1, phone: '01044445555' }),
		member({ user_key: 6000000012, id: '20250001', social_id: '20250001', nick: '카카오호스트',
			reg_method_cd: 'K', member_reg_cd: 'K', bj_type_cd: 1, phone: '01044446666' }),
		member({ user_key: 6000000013, id: 'naver-id-3001', social_id: 'naver-id-3001', nick: '네이버호스트',
			reg_method_cd: 'N', member_reg_cd: 'N', bj_type_cd: 1, phone: '01044447777' }),
		// Two accounts on one phone for the recovery flow: one with its own password, one made through Kakao.
		member({ user_key: 7000000001, id: 'tavixrecover', password: 'Recover1234!', nick: '복구호스트',
			phone: '01055550000', reg_method_cd: 'ID', member_reg_cd: 'ID', bj_type_cd: 1, vip_level: 3,
			star_cnt: 77 }),
		member({ user_key: 7000000002, id: '20250002', social_id: '20250002', nick: '복구카카오', phone: '01055550000',
			reg_method_cd: 'K', member_reg_cd: 'K', bj_type_cd: 1, vip_level: 5, star_cnt: 5 }),
	];
}

const memberGroupKeys = ['user_key', 'login_date', 'reg_method_cd', 'member_reg_cd', 'phone_country_num', 'phone',
	'id', 'nick', 'type_cd', 'bj_type_cd', 'user_level', 'vip_level', 'bj_level', 'vvip_level', 'bj_level_v2',
	'host_level', 'kob_level', 'sex', 'profile_css', 'profile_info', 'bj_profile_info', 'profile_id', 'rank_no',
	'gubn'];

/** The member as an entry of a sign-in reply's member_group_list. */
function memberGroupItem(m) {
	const item = {};
	for (const k of memberGroupKeys)
		item[k] = m[k];
	return item;
}

/** The member as an entry of the forget-list reply. */
function forgetItem(m) {
	return { user_key: m.user_key, id: m.id, nick: m.nick, reg_method_cd: m.reg_method_cd,
		member_reg_cd: m.member_reg_cd, vip_level: m.vip_level, star_cnt: m.star_cnt };
}

/** The member as the users/simple reply. */
function simpleInfo(m) {
	return {
		user_key: m.user_key, site_key: 2, country_cd: 'KR', language_cd: 'ko', type_cd: m.type_cd,
		bj_type_cd: m.bj_type_cd, reg_method_cd: m.reg_method_cd, member_reg_cd: m.member_reg_cd, id: m.id,
		nick: m.nick, user_level: m.user_level, vip_level: m.vip_level, bj_level: m.bj_level,
		vvip_level: m.vvip_level, bj_level_v2: m.bj_level_v2, host_level: m.host_level, kob_level: m.kob_level,
		phone_country_num: m.phone_country_num, phone: m.phone, phone_com: 'SKT', sex: m.sex, birth: '19900101',
		reg_date: '2024-03-01 12:00:00', state_memo: '', profile_css: m.profile_css, inapp_supporters_yn: 'N',
		supporters_product_sort: '', star_cnt: m.star_cnt, cubic_cnt: 0, coin_cnt: 0, exp_cnt: 0, bj_exp_cnt: 0,
		btuc_cnt: 0, profile_info: m.profile_info, bj_profile_info: m.bj_profile_info, profile_id: m.profile_id,
		calculate_ask_yn: 'N',
		active_items: m.bj_type_cd ? [{ item_id: 4, effect_code: 'frame_gold', effect_meta: '{}',
			limit_date: '2099-12-31 23:59:59', decorate_random_id: 0 }] : [],
		is_exists_profile: false, is_exists_bj_profile: false, intro_image: '', enter_fanbook_sn: 0,
		user_verify_yn: 'Y', user_adult_yn: 'Y', is_my_fan: 'N', signature_yn: 'N',
	};
}

module.exports = { seedMembers, memberGroupItem, forgetItem, simpleInfo };
