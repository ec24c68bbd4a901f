'use strict';
// Kit overlay pages of the stand-in: GET /kit/<alert|ticker|goal>/<user_key>, one small HTML page per overlay type
// and member, as the studio's kit sources show them.

const { send, sendJson } = require('./http');

const TYPES = {
	alert: { title: 'Alert', body: 'New supporters appear here.' },
	ticker: { title: 'Ticker', body: 'The live\'s news runs along here.' },
	goal: { title: 'Goal', body: 'The live\'s goal and its progress.' },
};

function escapeHtml(text) {
	return String(text).replace(/[&<>"']/g, (c) => ({ '&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;',
		'\'': '&#39;' })[c]);
}

/** The page of one overlay type for one member. */
function page(type, member) {
	const kit = TYPES[type];
	return '<!DOCTYPE html><html><head><meta charset="utf-8">' +
		`<title>tavixlive kit: ${kit.title}</title>` +
		'<style>html,body{margin:0;background:transparent;color:#fff;font:bold 24px sans-serif}</style></head>' +
		`<body><div class="kit" data-type="${type}" data-user-key="${member.user_key}">` +
		`<h1>${escapeHtml(member.nick)} · ${kit.title}</h1><p>${kit.body}</p></div></body></html>`;
}

/** Serves a kit page; false when the path is not under /kit/. */
function serve(service, listener, req, res, url) {
	if (url.pathname !== '/kit' && !url.pathname.startsWith('/kit/'))
		return false;
	service.logRequest(listener, req, url, Buffer.alloc(0));
	if (req.method !== 'GET' && req.method !== 'HEAD') {
		sendJson(res, 405, { error: 'method_not_allowed' });
		return true;
	}
	const m = /^\/kit\/([a-z]+)\/(\d{1,19})$/.exec(url.pathname);
	const member = m && TYPES[m[1]] ? service.members.find((x) => String(x.user_key) === m[2]) : null;
	if (!member) {
		sendJson(res, 404, { error: 'not_found' });
		return true;
	}
	send(res, 200, page(m[1], member), 'text/html; charset=utf-8');
	return true;
}

module.exports = { TYPES, serve };
