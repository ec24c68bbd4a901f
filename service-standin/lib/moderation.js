'use strict';
// The host's moderation of viewers: name cards, fan ranking, chat managers (five places), the block list and chat
// blocks, reports with one uploaded picture, and the honour grade table. Every member call checks that the bearer
// token belongs to the acting user it names.

const SCENARIOS = ['moderation_fails', 'many_blocks', 'ignore_offset', 'upload_fails', 'report_types_empty',
	'report_types_other', 'honor_grades_three', 'honor_grades_seven'];

const LIVE_VIEWERS = require('./viewers').VIEWERS;

const MAX_MANAGERS = 5;
const MAX_UPLOAD = 10 * 1024 * 1024;

/** Viewers the stand-in knows besides its members; keys above 2^31 on purpose. */
const VIEWERS = [
	{ user_key: 8000000001, id: 'viewer01', nick: '시청자하나', honor_level: 52, profile_info: '', fan: 3 },
	{ user_key: 8000000002, id: 'viewer02', nick: '<b>x</b>', honor_level: 10, profile_info: '', fan: 0 },
	{ user_key: 8000000003, id: 'viewer03', nick: '<img src=file:///etc/passwd>', honor_level: 9, profile_info: '',
		fan: 0 },
	{ user_key: 8000000004, id: 'viewer04', nick: '넷째', honor_level: 35, profile_info: '', fan: 1 },
	{ user_key: 8000000005, id: 'viewer05', nick: '다섯째시청자', honor_level: 0, profile_info: '', fan: 2 },
	{ user_key: 8000000006, id: 'viewer06', nick: '여섯째', honor_level: 20, profile_info: '', fan: 0 },
];

const REPORT_TYPES = [
	{ group_cd: 'REPORT_TYPE_SUB_ENUM', group_nm: '신고유형', code: '11', code_nm: '스팸', code_description: '' },
	{ group_cd: 'REPORT_TYPE_SUB_ENUM', group_nm: '신고유형', code: '12', code_nm: '욕설', code_description: '' },
	{ group_cd: 'REPORT_BOARD_ENUM', group_nm: '게시판', code: '90', code_nm: '게시판', code_description: '' },
	{ group_cd: 'REPORT_TYPE_SUB_ENUM', group_nm: '신고유형', code: '13', code_nm: '<i>사칭</i>',
		code_description: '' },
];

const HONOR_PAYMENTS = [20000000, 50000000, 100000000, 150000000, 200000000];

function initialState() {
	return { managers: [], nextManagerSn: 3000000001, blocks: [], nextBlockSn: 100, chatBlocks: new Set(),
		uploads: new Map(), nextUploadSn: 5000000000001, reports: [], fillersAdded: false };
}

/** Parses a multipart/form-data body into {fields, files: [{name, filename, type, data}]}; null when malformed. */
function parseMultipart(raw, contentType) {
	const m = /boundary=(?:"([^"]+)"|([^;]+))/i.exec(String(contentType || ''));
	if (!m || !raw)
		return null;
	const boundary = Buffer.from(`--${m[1] || m[2]}`);
	const fields = {};
	const files = [];
	const order = [];
	let pos = raw.indexOf(boundary);
	if (pos < 0)
		return null;
	for (;;) {
		pos += boundary.length;
		if (raw.slice(pos, pos + 2).toString() === '--')
			break;
		if (raw.slice(pos, pos + 2).toString() !== '\r\n')
			return null;
		pos += 2;
		const headEnd = raw.indexOf('\r\n\r\n', pos);
		if (headEnd < 0)
			return null;
		const headers = {};
		for (const line of raw.slice(pos, headEnd).toString('utf8').split('\r\n')) {
			const colon = line.indexOf(':');
			if (colon > 0)
				headers[line.slice(0, colon).trim().toLowerCase()] = line.slice(colon + 1).trim();
		}
		const next = raw.indexOf(Buffer.concat([Buffer.from('\r\n'), boundary]), headEnd + 4);
		if (next < 0)
			return null;
		const data = raw.slice(headEnd + 4, next);
		const disposition = headers['content-disposition'] || '';
		const name = /(?:^|;)\s*name="([^"]*)"/.exec(disposition);
		const filename = /filename="([^"]*)"/.exec(disposition);
		if (!name)
			return null;
		order.push(name[1]);
		if (filename)
			files.push({ name: name[1], filename: filename[1], type: headers['content-type'] || '', data });
		else
			fields[name[1]] = data.toString('utf8');
		pos = next + 2;
	}
	return { fields, files, order };
}

/** What the request log keeps of a multipart body: the parts' names in order, the fields and the files' sizes. */
function multipartLog(raw, contentType) {
	const parsed = parseMultipart(raw, contentType);
	if (!parsed)
		return { multipart: 'malformed' };
	return { multipart: parsed.order, fields: parsed.fields, files: parsed.files.map((f) => ({ name: f.name,
		filename: f.filename, type: f.type, size: f.data.length })) };
}

function routes(service, fail) {
	const state = () => {
		if (!service.moderation)
			service.moderation = initialState();
		return service.moderation;
	};
	const key = (v) => (typeof v === 'number' ? v : /^\d+$/.test(String(v)) ? Number(v) : NaN);
	// A viewer of the lives' viewer lists as a person of its own (the studio opens their cards too).
	const listedViewer = (userKey) => {
		const v = LIVE_VIEWERS.find((l) => l.user_key === userKey);
		return v ? { user_key: v.user_key, id: `viewer${v.user_key}`, nick: v.nick, honor_level: 0,
			profile_info: v.profile_info, fan: v.fan_level_sticker } : null;
	};
	// Members, the viewers named here, then those of the lives' viewer lists.
	const person = (userKey) => service.members.find((m) => m.user_key === userKey) ||
		VIEWERS.find((v) => v.user_key === userKey) || listedViewer(userKey);
	// The acting user named by the request must be the holder of the token.
	const acting = (fields, member) => {
		if (key(fields.action_user_key) !== member.user_key)
			fail(403, 'proc_auth_error', 'action_user_key');
	};
	const checkScenario = (path) => {
		if (service.takeScenario(['moderation_fails'], path))
			fail(500, 'internal_server_error', '');
	};
	const wrap = (path, handler) => (args) => {
		checkScenario(path);
		return handler(args);
	};

	const namecard = ({ fields, member }) => {
		acting(fields, member);
		const target = person(key(fields.target_user_key));
		if (!target)
			fail(404, 'not_found', 'user_not_exists');
		const s = state();
		return {
			user_info: { user_key: target.user_key, site_key: 2, country_cd: 'KR', language_cd: 'ko', type_cd: 1,
				bj_type_cd: target.bj_type_cd || 0, id: target.id, nick: target.nick,
				honor_level: target.honor_level || 0, phone: target.phone || '01000000000', sex: 'M',
				birth: '1990-01-01', profile_info: target.profile_info || '', profile_id: target.id,
				active_items: [{ item_id: 4, effect_code: 'frame', effect_meta: '{}', limit_date: '', decorate_random_id: 0 },
					{ item_id: 5, effect_code: 'badge', effect_meta: '{}', limit_date: '', decorate_random_id: 0 }] },
			ck_block_cnt: s.blocks.some((b) => b.user_key === target.user_key) ? 1 : 0,
			ck_chat_block_yn: s.chatBlocks.has(target.user_key) ? 'Y' : 'N',
			comment_cnt: 0, target_follow_cnt: 0, login_follow_check_cnt: 0, target_follower_cnt: 3,
			bj_vod_namecard_info: { v_theme_nm: '', v_subject: '', vi_like_cnt: 0, total_use_star: 0,
				greetings_enter: '', vozo_target_cd: 0, v_adult_state: 'N', v_max_viewer: 0 },
			fan_level: target.fan || 0, fan_level_sticker: 0, fan_grade_rank: target.fan || 0,
			sanction_info: { sanction_yn: 'N', user_key: target.user_key, sanction_type_cd: '', sanction_msg: '',
				sanction_start_date: '', sanction_end_date: '' },
			manager_yn: s.managers.some((x) => x.user_key === target.user_key) ? 'Y' : 'N',
		};
	};
	const fanRankings = ({ fields }) => {
		const fans = VIEWERS.filter((v) => v.fan > 0).sort((a, b) => a.fan - b.fan);
		const offset = Math.max(0, Number(fields.offset) || 0);
		const limit = Math.max(0, Number(fields.limit) || 0);
		const s = state();
		return { meta: { error: '' }, list: fans.slice(offset, offset + limit).map((v) => ({ user_key: v.user_key,
			nick: v.nick, profile_info: v.profile_info, fan_grade_rank: v.fan, fan_level_sticker: 0,
			block: s.blocks.some((b) => b.user_key === v.user_key), chat_block: s.chatBlocks.has(v.user_key) })) };
	};

	const managerList = ({ params, member }) => {
		if (key(params[0]) !== member.user_key)
			fail(403, 'proc_auth_error', '');
		return { manager_list: state().managers.map((x) => ({ ...x })) };
	};
	const managerInsert = ({ fields, member }) => {
		acting(fields, member);
		const s = state();
		const target = person(key(fields.user_key));
		if (!target)
			fail(404, 'not_found', 'user_not_exists');
		if (s.managers.some((x) => x.user_key === target.user_key))
			fail(400, 'invalid_request', 'already_manager');
		if (s.managers.length >= MAX_MANAGERS)
			fail(400, 'invalid_request', 'manager_limit');
		s.managers.push({ manager_sn: s.nextManagerSn++, bj_user_key: member.user_key, user_key: target.user_key,
			reg_date: '2026-01-01 00:00:00', nick: target.nick, profile_info: target.profile_info || '' });
		return {};
	};
	const managerDelete = ({ fields, member }) => {
		acting(fields, member);
		const s = state();
		const i = s.managers.findIndex((x) => x.manager_sn === key(fields.manager_sn));
		if (i < 0)
			fail(404, 'not_found', '');
		s.managers.splice(i, 1);
		return {};
	};

	// "many_blocks" and "ignore_offset" put 150 other viewers on the block list before anything else.
	const fillers = () => {
		const s = state();
		if (service.scenarioIs(['many_blocks', 'ignore_offset']) && !s.fillersAdded) {
			s.fillersAdded = true;
			for (let i = 0; i < 150; i++)
				s.blocks.push({ block_sn: s.nextBlockSn++, user_key: 8100000000 + i });
		}
		return s;
	};
	const userBlocks = ({ fields, member }) => {
		const s = fillers();
		const limit = Math.min(100, Math.max(1, Number(fields.limit) || 100));
		const offset = service.scenarioIs(['ignore_offset']) ? 0 : Math.max(0, Number(fields.offset) || 0);
		const page = s.blocks.filter((b) => b.block_sn > offset).sort((a, b) => a.block_sn - b.block_sn)
			.slice(0, limit);
		return { total_count: s.blocks.length, user_block_list: page.map((b) => {
			const p = person(b.user_key) || { nick: '', id: '' };
			return { block_sn: b.block_sn, site_key: 2, action_user_key: member.user_key, take_user_key: b.user_key,
				reg_date: '2026-01-01 00:00:00', user_key: b.user_key, type_cd: 1, bj_type_cd: 0, nick: p.nick,
				user_level: 0, vip_level: 0, bj_level: 0, vvip_level: 0, bj_level_v2: 0, host_level: 0,
				kob_level: 0, sex: '', phone_country_num: '', state_memo: '', bj_state_memo: '', profile_css: '',
				profile_info: '', bj_profile_info: '', profile_id: p.id || '' };
		}) };
	};
	const blockTarget = (fields, member, targetKey) => {
		acting(fields, member);
		if (key(fields.bj_user_key) !== member.user_key)
			fail(403, 'writer_error', '');
		const target = key(fields[targetKey]);
		if (!Number.isFinite(target) || target <= 0 || target === member.user_key)
			fail(400, 'invalid_request', '');
		return target;
	};
	const blockingInsert = ({ fields, member }) => {
		const target = blockTarget(fields, member, 'take_user_key');
		const s = fillers();
		if (s.blocks.some((b) => b.user_key === target))
			fail(400, 'invalid_request', 'already_blocked');
		s.blocks.push({ block_sn: s.nextBlockSn++, user_key: target });
		return {};
	};
	const chatBlockingInsert = ({ fields, member }) => {
		const target = blockTarget(fields, member, 'target_user_key');
		const s = state();
		if (s.chatBlocks.has(target))
			fail(400, 'invalid_request', 'already_blocked');
		s.chatBlocks.add(target);
		return {};
	};
	const deletions = (fields, member) => {
		acting(fields, member);
		if (!Array.isArray(fields.idxs) || !fields.idxs.length)
			fail(400, 'invalid_request', '');
		return fields.idxs.map((x) => {
			if (!x || key(x.bj_user_key) !== member.user_key)
				fail(403, 'writer_error', '');
			return key(x.idx);
		});
	};
	// Lifting a block that does not exist is refused with "not_found", as the service does.
	const blockingDelete = ({ fields, member }) => {
		const s = state();
		const keys = deletions(fields, member);
		const before = s.blocks.length;
		s.blocks = s.blocks.filter((b) => !keys.includes(b.user_key));
		if (s.blocks.length === before)
			fail(404, 'not_found', '');
		return {};
	};
	const chatBlockingDelete = ({ fields, member }) => {
		const s = state();
		const keys = deletions(fields, member);
		if (!keys.some((k) => s.chatBlocks.has(k)))
			fail(404, 'not_found', '');
		for (const k of keys)
			s.chatBlocks.delete(k);
		return {};
	};

	const reportTypes = () => {
		if (service.takeScenario(['report_types_empty']))
			return { report_board_list: [] };
		if (service.takeScenario(['report_types_other']))
			return { report_board_list: REPORT_TYPES.filter((t) => t.group_cd !== 'REPORT_TYPE_SUB_ENUM') };
		return { report_board_list: REPORT_TYPES };
	};
	const upload = ({ fields, member }) => {
		if (service.takeScenario(['upload_fails']))
			fail(500, 'internal_server_error', '');
		const body = fields.__multipart;
		if (!body)
			fail(400, 'invalid_request', 'multipart');
		if (body.fields.file_comm_key !== String(member.user_key))
			fail(403, 'proc_auth_error', 'file_comm_key');
		const file = body.files.find((f) => f.name === 'file');
		if (!file || !file.data.length || file.data.length > MAX_UPLOAD)
			fail(400, 'invalid_request', 'file');
		const s = state();
		const sn = s.nextUploadSn++;
		s.uploads.set(sn, { owner: member.user_key, filename: file.filename, size: file.data.length });
		return { temp_file_sn: sn, file_path_nm: '/report/', file_nm: `${sn}.bin`, file_url: '',
			fileSelect_no: body.fields.fileSelect_no || '', file_type: body.fields.file_type || '',
			file_insert_mode: body.fields.file_insert_mode || '', file_comm_key: body.fields.file_comm_key };
	};
	const report = ({ fields, member }) => {
		if (key(fields.report_user_key) !== member.user_key)
			fail(403, 'proc_auth_error', 'report_user_key');
		const s = state();
		const target = key(fields.target_user_key);
		if (!person(target) || typeof fields.report_content !== 'string' || !fields.report_content)
			fail(400, 'invalid_request', '');
		const fileSn = key(fields.temp_comm_file_sn);
		if (fileSn && (!s.uploads.has(fileSn) || s.uploads.get(fileSn).owner !== member.user_key))
			fail(400, 'invalid_request', 'temp_comm_file_sn');
		s.reports.push({ ...fields });
		return {};
	};
	const honorGrades = () => {
		let payments = HONOR_PAYMENTS;
		if (service.takeScenario(['honor_grades_three']))
			payments = [30000000, 10000000, 70000000];
		else if (service.takeScenario(['honor_grades_seven']))
			payments = [...HONOR_PAYMENTS, 1000000, 300000000];
		return { list: payments.map((p, i) => ({ honor_grade_detail_sn: 10 + i, grade_sn: i + 1, start_payment: p,
			end_payment: p * 2 - 1, grade: String(i + 1), grade_nm: `grade${i + 1}` })) };
	};

	return [
		['GET', /^sites\/(\d+)\/popup\/bt-namecard$/, true, wrap('bt-namecard', namecard)],
		['GET', /^streams\/(\d+)\/fan-rankings$/, true, wrap('fan-rankings', fanRankings)],
		['GET', /^sites\/(\d+)\/user\/manager\/(\d+)$/, true, wrap('user/manager', managerList)],
		['POST', /^sites\/(\d+)\/user\/manager$/, true, wrap('user/manager', managerInsert)],
		['DELETE', /^sites\/(\d+)\/user\/manager$/, true, wrap('user/manager', managerDelete)],
		['GET', /^sites\/(\d+)\/block\/user-blocks$/, true, wrap('user-blocks', userBlocks)],
		['POST', /^sites\/(\d+)\/block\/blocking$/, true, wrap('block/blocking', blockingInsert)],
		['DELETE', /^sites\/(\d+)\/block\/blocking$/, true, wrap('block/blocking', blockingDelete)],
		['POST', /^sites\/(\d+)\/block\/chat-blocking$/, true, wrap('chat-blocking', chatBlockingInsert)],
		['DELETE', /^sites\/(\d+)\/block\/chat-blocking$/, true, wrap('chat-blocking', chatBlockingDelete)],
		['GET', /^sites\/(\d+)\/cscenter\/cs-center-report-type-setting$/, false, wrap('cs-center', reportTypes)],
		['POST', /^sites\/(\d+)\/etc\/img-upload-proc$/, true, wrap('img-upload-proc', upload)],
		['POST', /^sites\/(\d+)\/report\/report-proc$/, true, wrap('report-proc', report)],
		['GET', /^sites\/(\d+)\/etc\/honor-grade-setting$/, true, wrap('honor-grade-setting', honorGrades)],
	];
}

/** What tests read of the moderation state (GET /_control/moderation). */
function snapshot(service) {
	const s = service.moderation || initialState();
	return { managers: s.managers, blocks: s.blocks.map((b) => b.user_key), chat_blocks: [...s.chatBlocks],
		uploads: [...s.uploads.entries()].map(([sn, u]) => ({ temp_file_sn: sn, ...u })), reports: s.reports };
}

module.exports = { routes, snapshot, parseMultipart, multipartLog, SCENARIOS, VIEWERS };
