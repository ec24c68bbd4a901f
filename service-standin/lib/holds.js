'use strict';
// Replies the stand-in holds back (the late-reply scenarios): each is sent when its time is up or when a test
// releases it, and GET /_control/held tells whether its client still listened by then.

/** Holds the reply of `req` for `ms` milliseconds, then calls `deliver()` (which does any work left and answers
 * `res`, whether or not the client still listens). */
function hold(service, req, res, ms, deliver) {
	const entry = { id: service.held.length + 1, method: req.method, path: new URL(req.url, 'http://h').pathname,
		since: Date.now(), ms, client_gone: false, client_gone_after_ms: null, delivered: false };
	const fire = () => {
		if (entry.delivered)
			return;
		entry.delivered = true;
		clearTimeout(entry.timer);
		service.timers.delete(entry.timer);
		deliver();
	};
	entry.timer = setTimeout(fire, ms);
	entry.fire = fire;
	service.timers.add(entry.timer);
	res.on('close', () => {
		if (entry.delivered || res.writableFinished)
			return;
		entry.client_gone = true;
		entry.client_gone_after_ms = Date.now() - entry.since;
	});
	service.held.push(entry);
}

/** Sends every reply still held now; answers how many. */
function release(service) {
	const waiting = service.held.filter((e) => !e.delivered);
	for (const e of waiting)
		e.fire();
	return waiting.length;
}

/** The held replies since the last reset, for tests. */
function snapshot(service) {
	return service.held.map(({ id, method, path, ms, client_gone, client_gone_after_ms, delivered }) =>
		({ id, method, path, ms, client_gone, client_gone_after_ms, delivered }));
}

module.exports = { hold, release, snapshot };
