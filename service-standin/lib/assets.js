'use strict';
// Asset files of the stand-in (pictures, sounds and effect files the studio downloads) under /assets/ on both
// listeners, the gift catalogue GET sites/2/broadcast-setting/bt-gift-info-list-v2 (no bearer) whose entries point at
// them, and the play address of a stored recording.
//
// GET /assets/<any folders>/<name> serves the fixture <name> (query and the name's case ignored, so one file has many
// addresses);
// /assets/status/<code>/... answers that status; /assets/hang/... never answers; /assets/redirect/<rest> redirects
// to /assets/<rest>; /assets/redirect-local/... redirects to a file: address; /assets/corrupt/<name> serves bytes
// that are no picture. Every asset request is in the request log.

const fs = require('node:fs');
const path = require('node:path');
const { send, sendJson } = require('./http');

const FIXTURE_DIR = path.join(__dirname, '..', 'fixtures', 'assets');

const TYPES = { png: 'image/png', jpg: 'image/jpeg', jpeg: 'image/jpeg', gif: 'image/gif', webp: 'image/webp',
	svg: 'image/svg+xml', mp4: 'video/mp4', wav: 'audio/wav', pag: 'application/octet-stream' };

// Made here rather than stored: a 64 x 32 SVG with a red left and a blue right half, one that does not parse and one
// that refers to a local file.
const GENERATED = {
	'logo.svg': '<svg xmlns="http://www.w3.org/2000/svg" width="64" height="32" viewBox="0 0 64 32">' +
		'<rect x="0" y="0" width="32" height="32" fill="#ff0000"/><rect x="32" y="0" width="32" height="32" ' +
		'fill="#0000ff"/></svg>',
	'broken.svg': '<svg xmlns="http://www.w3.org/2000/svg"><rect',
	'external.svg': '<svg xmlns="http://www.w3.org/2000/svg" xmlns:xlink="http://www.w3.org/1999/xlink" width="64" ' +
		'height="64"><image width="64" height="64" xlink:href="/etc/hostname"/></svg>',
};

let files = null;

/** The fixture files by name, read once. */
function fixtures() {
	if (files)
		return files;
	files = new Map();
	for (const name of fs.readdirSync(FIXTURE_DIR))
		files.set(name, fs.readFileSync(path.join(FIXTURE_DIR, name)));
	for (const [name, text] of Object.entries(GENERATED))
		files.set(name, Buffer.from(text, 'utf8'));
	return files;
}

function contentType(name) {
	const dot = name.lastIndexOf('.');
	return TYPES[dot >= 0 ? name.slice(dot + 1).toLowerCase() : ''] || 'application/octet-stream';
}

/** Serves an asset; false when the path is not under /assets/. */
function serve(service, listener, req, res, url) {
	if (!url.pathname.startsWith('/assets/'))
		return false;
	service.logRequest(listener, req, url, Buffer.alloc(0));
	if (req.method !== 'GET' && req.method !== 'HEAD') {
		sendJson(res, 405, { error: 'method_not_allowed' });
		return true;
	}
	let segments;
	try {
		segments = url.pathname.slice('/assets/'.length).split('/').map(decodeURIComponent);
	} catch {
		sendJson(res, 400, { error: 'invalid_request' });
		return true;
	}
	const [first] = segments;
	if (first === 'hang') {
		// Headers and body never come; the connection stays open until the client gives up.
		return true;
	}
	if (first === 'status') {
		const status = Number(segments[1]);
		send(res, status >= 400 && status <= 599 ? status : 500, `status ${status}`, 'text/plain');
		return true;
	}
	if (first === 'redirect') {
		res.writeHead(302, { Location: `/assets/${url.pathname.slice('/assets/redirect/'.length)}`,
			'Content-Length': 0 });
		res.end();
		return true;
	}
	if (first === 'redirect-local') {
		res.writeHead(302, { Location: 'file:///etc/hostname', 'Content-Length': 0 });
		res.end();
		return true;
	}
	const name = segments[segments.length - 1];
	if (first === 'corrupt') {
		send(res, 200, Buffer.from('this is not a picture at all'), contentType(name));
		return true;
	}
	const data = fixtures().get(name) || fixtures().get(name.toLowerCase());
	if (!data) {
		sendJson(res, 404, { error: 'not_found' });
		return true;
	}
	send(res, 200, data, contentType(name));
	return true;
}

/** One gift_info_list record with every key of the catalogue. */
function giftItem(giftId, typeCd, month, sort, resourceFile, soundFile) {
	return {
		gift_id: giftId, type_cd: typeCd, event_month: month, sort, effect_location: 'C', is_donate: 'Y',
		is_preview: 'N', is_preview_close: 'N', is_event: typeCd === 3 ? 'Y' : 'N', duration_time: 5,
		animation_type: resourceFile.endsWith('.mp4') ? 'MP4' : 'IMG', is_overlap: 'N',
		is_another_effect_overlap: 'N', is_extend: 'N', is_vod_item: 'N', same_time_display_cnt: 1,
		is_sequence_play: 'N', gift_managed_name: `선물 ${giftId}`, gift_icon_img: '', gift_star_cnt: giftId,
		content_nm: `선물 ${giftId}`, combo_cooltime: 0, total_stage: 0, stage_interval: 0, stage_star_cnt: 0,
		width_preview_img: '', height_preview_img: '', img_play_time: 5000, resource_file: resourceFile,
		preview_file: '', sound_file: soundFile, effect_meta_data: '', gift_state: 1,
	};
}

/** The catalogue of one type (and month, for the monthly type 3). */
function catalogue(service, typeCd, month) {
	const base = `${service.urls.https}/assets/gifts`;
	if (typeCd === 1)
		return [giftItem(101, 1, month, 1, `${base}/1/gift.mp4`, `${base}/1/chime.wav`),
			giftItem(102, 1, month, 2, `${base}/1/sticker.webp`, '')];
	if (typeCd === 2)
		return [giftItem(201, 2, month, 1, '', `${base}/2/chime.wav`)];
	if (typeCd === 3 && month === 1)
		return [giftItem(301, 3, 1, 1, `${base}/3/anim.gif`, '')];
	return [];
}

function routes(service, fail) {
	const giftList = ({ fields }) => {
		const typeCd = Number(fields.type_cd);
		const month = Number(fields.event_month);
		if (!Number.isInteger(typeCd) || typeCd < 1 || typeCd > 6)
			fail(400, 'invalid_request', 'type_cd');
		if (!Number.isInteger(month) || month < 1 || month > 13)
			fail(400, 'invalid_request', 'event_month');
		if (fields.order !== 'sort')
			fail(400, 'invalid_request', 'order');
		return { gift_info_list: catalogue(service, typeCd, month) };
	};
	const playUrl = ({ params }) => {
		const [vodKey, recordKey] = params;
		if (!/^[1-9]\d{0,18}$/.test(vodKey) || !/^[1-9]\d{0,18}$/.test(recordKey))
			fail(404, 'not_found', '');
		return { url: `${service.urls.https}/assets/records/${vodKey}/${recordKey}/gift.mp4` };
	};
	return [
		['GET', /^sites\/(\d+)\/broadcast-setting\/bt-gift-info-list-v2$/, false, giftList],
		['GET', /^streams\/(\d+)\/records\/(\d+)\/play-url$/, true, playUrl],
	];
}

module.exports = { serve, routes, catalogue };
