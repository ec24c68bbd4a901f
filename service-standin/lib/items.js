'use strict';
// Item endpoints of the stand-in: the item guide, the host's items with their holdings, applications of used items,
// purchase information and star payments, the viewer-boost holdings and the release of an applied item. Purchases
// lower the member's stars and raise the holdings; uses consume a holding and start an application.

const SCENARIOS = ['star_lack', 'not_item_stock', 'item_downgrade_error', 'invalid_request'];

const PICTURE = '/assets/items/photo.jpg';

// The service's items: number, group, name, description, price, how long one use applies (seconds).
const CATALOGUE = [
	{ item_sn: 1, item_group_cd: 'item0001', item_nm: '리스트업 Basic', item_en_nm: 'List-up Basic',
		item_description: '라이브를 목록 상단에 노출합니다.', star_price: 100, seconds: 1800, push_send_yn: 0 },
	{ item_sn: 2, item_group_cd: 'item0002', item_nm: '리스트업 AD', item_en_nm: 'List-up AD',
		item_description: '라이브를 상단에 노출하고 푸시 알림을 보냅니다.', star_price: 300, seconds: 1800, push_send_yn: 1 },
	{ item_sn: 3, item_group_cd: 'item0003', item_nm: '리스트업 Premium', item_en_nm: 'List-up Premium',
		item_description: '라이브를 가장 위에 노출합니다.', star_price: 500, seconds: 3600, push_send_yn: 0 },
	{ item_sn: 4, item_group_cd: 'item0004', item_nm: '시청인원 증가', item_en_nm: 'Viewer boost',
		item_description: '라이브의 최대 시청인원을 늘립니다.', star_price: 200, seconds: 7200, push_send_yn: 0 },
	{ item_sn: 6, item_group_cd: 'item0006', item_nm: '다이렉트 푸시', item_en_nm: 'Direct push',
		item_description: '팔로워에게 바로 푸시 알림을 보냅니다.', star_price: 400, seconds: 60, push_send_yn: 1 },
];

// Products per item: [item_product_sn, product_su, effect_su, star_price, hot_pick_yn].
const PRODUCTS = {
	1: [[101, 1, 0, 100, 'N'], [102, 5, 0, 450, 'Y']],
	2: [[201, 1, 0, 300, 'N']],
	3: [[301, 1, 0, 500, 'N']],
	4: [[401, 1, 300, 200, 'N'], [402, 1, 500, 300, 'Y'], [403, 3, 500, 800, 'N']],
	6: [[601, 1, 0, 400, 'N']],
};

const GUIDE_TEXTS = {
	1: '1회 사용 시 30분간 적용됩니다.\n\n라이브 중에만 사용할 수 있습니다.',
	4: '라이브의 최대 시청인원이 늘어납니다.\n\n사용 후 취소할 수 없습니다.\n라이브 종료 시 함께 종료됩니다.',
};

function pad(n) {
	return String(n).padStart(2, '0');
}

/** Local date-time text "yyyy-MM-dd HH:mm:ss". */
function localDateTime(ms) {
	const d = new Date(ms);
	return `${d.getFullYear()}-${pad(d.getMonth() + 1)}-${pad(d.getDate())} ${pad(d.getHours())}:` +
		`${pad(d.getMinutes())}:${pad(d.getSeconds())}`;
}

function product(itemSn, [sn, su, effect, price, hot]) {
	return { item_product_sn: sn, item_sn: itemSn, master_yn: 'Y', hot_pick_yn: hot, product_su: su,
		effect_type_cd: effect ? 1 : 0, effect_su: effect, unit: 1, surtax_su: 0, total_amount: price * 10,
		pg_price: price * 10, star_price: price, aos_product_id: '', aos_price: 0, ios_product_id: '', ios_price: 0 };
}

/** The item state at start-up: holdings per member key (item_sn → count; boosts by size) and applications. */
function initialState() {
	return { holds: new Map(), boosts: new Map(), applications: [], nextApply: 9000, nextUse: 1, uses: [],
		payments: [] };
}

function st(service) {
	if (!service.itemState)
		service.itemState = initialState();
	return service.itemState;
}

function holdsOf(service, member) {
	const s = st(service);
	if (!s.holds.has(member.user_key))
		s.holds.set(member.user_key, member.bj_type_cd ? { 1: 2, 2: 1, 3: 0, 4: 0, 6: 1 } : {});
	if (!s.boosts.has(member.user_key))
		s.boosts.set(member.user_key, member.bj_type_cd ? { 300: 1, 500: 0 } : {});
	return { holds: s.holds.get(member.user_key), boosts: s.boosts.get(member.user_key) };
}

function itemInfo(service, member, item) {
	const { holds } = holdsOf(service, member);
	const first = PRODUCTS[item.item_sn][0];
	const base = service.urls.http || '';
	return { item_sn: item.item_sn, item_group_cd: item.item_group_cd, item_group_nm: item.item_nm,
		item_nm: item.item_nm, item_en_nm: item.item_en_nm, item_description: item.item_description,
		pc_file_path_nm: '/items/', pc_file_nm: 'photo.jpg', mobile_file_path_nm: '/items/',
		mobile_file_nm: 'photo.jpg', package_yn: 'N', package_now_apply_yn: 'N', item_package_description: '',
		package_unit: 0, package_surtax_su: 0, package_total_amount: 0, package_pg_price: 0, package_star_price: 0,
		package_aos_product_id: '', package_aos_price: 0, package_ios_product_id: '', package_ios_price: 0,
		item_product_sn: first[0], hot_pick_yn: first[4], product_su: first[1], effect_type_cd: 0,
		effect_su: first[2], unit: 1, surtax_su: 0, total_amount: item.star_price * 10,
		pg_price: item.star_price * 10, star_price: item.star_price, aos_product_id: '', aos_price: 0,
		ios_product_id: '', ios_price: 0, pc_file_url: base + PICTURE, mobile_file_url: base + PICTURE,
		hold_cnt: holds[item.item_sn] || 0, use_cnt: 0, push_send_yn: item.push_send_yn, item_use_sn: 0,
		item_buy_sn: 0 };
}

/** Applications of `member` still running (or all of them with use_yn "Y" still set). */
function running(service, member, itemSn) {
	const now = Date.now();
	return st(service).applications.filter((a) => a.owner === member.user_key && a.item_sn === itemSn &&
		a.use_yn === 'Y' && a.endMs > now);
}

function publicApplication(a) {
	const { owner, endMs, push_title: title, push_content: content, ...rest } = a;
	return rest;
}

function addApplication(service, member, item, effectSu, endMs, fields) {
	const s = st(service);
	const a = { item_user_apply_sn: s.nextApply++, item_sn: item.item_sn, apply_start_date: localDateTime(Date.now()),
		apply_end_date: localDateTime(endMs), effect_type_cd: effectSu ? 1 : 0, effect_su: effectSu,
		target_user_key: 0, nick: member.nick, use_yn: 'Y', item_group_cd: item.item_group_cd, item_nm: item.item_nm,
		item_en_nm: item.item_en_nm, owner: member.user_key, endMs, push_title: fields.push_title || '',
		push_content: fields.push_content || '' };
	s.applications.push(a);
	return a;
}

/** Uses one holding of the item named in `fields` (the body of bt-item-use-proc); returns the reply. */
function use(service, member, fields, fail) {
	if (service.takeScenario(['not_item_stock']))
		fail(400, 'not_item_stock', '');
	if (service.takeScenario(['item_downgrade_error']))
		fail(400, 'item_downgrade_error', '');
	if (service.takeScenario(['invalid_request']))
		fail(400, 'invalid_request', 'item_sn');
	const item = CATALOGUE.find((i) => i.item_sn === fields.item_sn);
	if (!item || fields.item_group_cd !== item.item_group_cd)
		fail(400, 'invalid_request', 'item_sn');
	if (!Number.isInteger(fields.vod_key) || !service.lives.has(String(fields.vod_key)) ||
		service.lives.get(String(fields.vod_key)).owner !== member.user_key)
		fail(400, 'invalid_request', 'vod_key');
	const { holds, boosts } = holdsOf(service, member);
	let effectSu = 0;
	if (item.item_sn === 4) {
		effectSu = fields.effect_su;
		if (effectSu !== 300 && effectSu !== 500)
			fail(400, 'invalid_request', 'effect_su');
		const active = running(service, member, 4);
		if (active.some((a) => a.effect_su > effectSu))
			fail(400, 'item_downgrade_error', '');
		if (!(boosts[effectSu] > 0))
			fail(400, 'not_item_stock', '');
		boosts[effectSu]--;
		for (const a of active)
			a.use_yn = 'N';
	} else {
		if (!(holds[item.item_sn] > 0))
			fail(400, 'not_item_stock', '');
		if (item.item_sn === 6 || item.item_sn === 2) {
			if (typeof fields.push_title !== 'string' || !fields.push_title ||
				typeof fields.push_content !== 'string' || !fields.push_content)
				fail(400, 'invalid_request', 'push_title');
		}
		holds[item.item_sn]--;
	}
	const s = st(service);
	addApplication(service, member, item, effectSu, Date.now() + item.seconds * 1000, fields);
	const sn = s.nextUse++;
	s.uses.push({ ...fields });
	return { item_buy_sn: sn, item_use_sn: sn };
}

/** Sets holdings, boosts and applications of a member for a test: body {user_key, holds, boosts, applications:
 * [{item_sn, effect_su, seconds}], star_cnt}. */
function control(service, body) {
	const member = service.members.find((m) => m.user_key === body.user_key);
	if (!member)
		return { status: 404, body: { error: 'no such member' } };
	const s = st(service);
	const { holds, boosts } = holdsOf(service, member);
	if (body.holds)
		for (const [k, v] of Object.entries(body.holds))
			holds[k] = v;
	if (body.boosts)
		for (const [k, v] of Object.entries(body.boosts))
			boosts[k] = v;
	if (Number.isInteger(body.star_cnt))
		member.star_cnt = body.star_cnt;
	if (Array.isArray(body.applications)) {
		s.applications = s.applications.filter((a) => a.owner !== member.user_key);
		for (const a of body.applications) {
			const item = CATALOGUE.find((i) => i.item_sn === a.item_sn);
			if (item)
				addApplication(service, member, item, a.effect_su || 0, Date.now() + a.seconds * 1000, {});
		}
	}
	return { status: 200, body: { holds, boosts, star_cnt: member.star_cnt,
		applications: s.applications.filter((a) => a.owner === member.user_key).map(publicApplication) } };
}

function routes(service, fail) {
	const findItem = (sn) => CATALOGUE.find((i) => i.item_sn === sn);
	return [
		['GET', /^sites\/(\d+)\/items\/guide-item-list$/, true, () => ({
			guide_item_list: CATALOGUE.map((item) => ({ item_sn: item.item_sn, item_group_cd: item.item_group_cd,
				item_group_nm: item.item_nm, item_nm: item.item_nm, item_en_nm: item.item_en_nm,
				item_description: item.item_description, package_yn: 'N', basic_text: '',
				buy_use_text: GUIDE_TEXTS[item.item_sn] || '라이브 중에 사용할 수 있습니다.', gift_use_text: '',
				buy_guide_type: item.item_sn === 6 ? 2 : 1, buy_guide1_text: `${item.item_nm} 구매 안내`,
				buy_guide2_text: '', gift_guide_type: 0, gift_guide1_text: '', gift_guide2_text: '',
				pc_file_url: (service.urls.http || '') + PICTURE, mobile_file_url: (service.urls.http || '') + PICTURE,
			})),
		})],
		['GET', /^sites\/(\d+)\/items\/host-live-item-list$/, true, ({ fields, member }) => {
			if (fields.vozo_mode !== 'after')
				fail(400, 'invalid_request', 'vozo_mode');
			if (!member.bj_type_cd)
				return { host_vozo_item_list: [] };
			return { host_vozo_item_list: CATALOGUE.map((item) => itemInfo(service, member, item)) };
		}],
		['GET', /^sites\/(\d+)\/items\/item-log-use-detail-list$/, true, ({ fields, member }) => {
			const sn = Number(fields.item_sn);
			const item = findItem(sn);
			if (!item)
				fail(400, 'invalid_request', 'item_sn');
			return { item_log_use_detail_list: st(service).uses.filter((u) => u.item_sn === sn &&
				u.action_user_key === member.user_key).map(() => itemInfo(service, member, item)) };
		}],
		['GET', /^sites\/(\d+)\/items\/item-user-apply$/, true, ({ fields, member }) => {
			const sn = Number(fields.item_sn);
			if (!findItem(sn) || fields.use_yn !== 'Y')
				fail(400, 'invalid_request', 'item_sn');
			return { item_user_apply: running(service, member, sn).map(publicApplication) };
		}],
		['GET', /^sites\/(\d+)\/items\/buy-item-info\/([^/]+)$/, true, ({ params, member }) => {
			const item = CATALOGUE.find((i) => i.item_group_cd === decodeURIComponent(params[0]));
			if (!item)
				fail(404, 'not_found', '');
			return { star_cnt: member.star_cnt || 0, item_info: itemInfo(service, member, item),
				item_product_list: PRODUCTS[item.item_sn].map((p) => product(item.item_sn, p)),
				item_valid_text: { item_valid_text_sn: item.item_sn, item_sn: item.item_sn, basic_text: '',
					host_use_text: '', guest_use_text: '', use_text: '' } };
		}],
		['POST', /^sites\/(\d+)\/payment\/item-star-use-proc$/, true, ({ fields, member }) => {
			if (service.takeScenario(['invalid_request']))
				fail(400, 'invalid_request', 'item_product_sn');
			if (fields.mode !== 'buy' || fields.target_code !== 'ITEM' || fields.action_user_key !== member.user_key)
				fail(400, 'invalid_request', '');
			const item = findItem(fields.item_sn);
			const row = item && PRODUCTS[item.item_sn].find((p) => p[0] === fields.item_product_sn);
			if (!row || fields.item_group_cd !== item.item_group_cd || fields.use_star !== row[3])
				fail(400, 'invalid_request', 'item_product_sn');
			if (service.takeScenario(['star_lack']) || (member.star_cnt || 0) < row[3])
				fail(400, 'star_lack', '');
			member.star_cnt -= row[3];
			const { holds, boosts } = holdsOf(service, member);
			if (item.item_sn === 4)
				boosts[row[2]] = (boosts[row[2]] || 0) + row[1];
			holds[item.item_sn] = (holds[item.item_sn] || 0) + row[1];
			st(service).payments.push({ ...fields });
			return { user_star_cnt: member.star_cnt };
		}],
		['GET', /^sites\/(\d+)\/items\/item-buy-hole-list$/, true, ({ fields, member }) => {
			const item = findItem(Number(fields.item_sn));
			if (!item)
				fail(400, 'invalid_request', 'item_sn');
			if (item.item_sn !== 4)
				return { item_buy_hole_List: [] };
			const { boosts } = holdsOf(service, member);
			return { item_buy_hole_List: [300, 500].map((size) => ({ item_sn: 4, item_group_cd: item.item_group_cd,
				item_nm: item.item_nm, item_en_nm: item.item_en_nm, effect_su: size,
				item_product_sn: size === 300 ? 401 : 402, sum_unused_cnt: boosts[size] || 0 })) };
		}],
		['DELETE', /^sites\/(\d+)\/items:use\/(\d+)$/, true, ({ params, member }) => {
			const a = st(service).applications.find((x) => String(x.item_user_apply_sn) === params[0]);
			if (!a)
				fail(404, 'not_found', '');
			if (a.owner !== member.user_key)
				fail(403, 'writer_error', '');
			a.use_yn = 'N';
			return {};
		}],
	];
}

module.exports = { routes, use, control, SCENARIOS };
