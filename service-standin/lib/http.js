'use strict';
// Small helpers shared by the stand-in's listeners.

const MAX_BODY = 1 << 20;

/** Reads the whole request body (at most 1 MiB); resolves null when it is larger. */
function readBody(req) {
	return new Promise((resolve, reject) => {
		const parts = [];
		let size = 0;
		req.on('data', (chunk) => {
			size += chunk.length;
			if (size <= MAX_BODY)
				parts.push(chunk);
		});
		req.on('end', () => resolve(size > MAX_BODY ? null : Buffer.concat(parts)));
		req.on('error', reject);
	});
}

/** Sends a reply with an explicit length (no chunked encoding). */
function send(res, status, body, type) {
	if (res.headersSent || res.destroyed)
		return;
	const data = Buffer.isBuffer(body) ? body : Buffer.from(body, 'utf8');
	res.writeHead(status, { 'Content-Type': type, 'Content-Length': data.length, 'Cache-Control': 'no-store' });
	res.end(data);
}

/** Sends a JSON reply. */
function sendJson(res, status, value) {
	send(res, status, JSON.stringify(value), 'application/json; charset=utf-8');
}

const HELD = Symbol('held');

/** A reply that is sent only after `ms` milliseconds, whether or not the client still waits for it by then; the work
 * behind it is done at once. */
function held(reply, ms) {
	return { [HELD]: ms, reply };
}

/** A reply that is made only after `ms` milliseconds by `work()` (which may throw the service's error), whether or not
 * the client still waits for it by then: a busy service that does the work late. */
function deferred(work, ms) {
	return { [HELD]: ms, work };
}

/** The hold of a route's result in milliseconds, or null when it is answered at once. */
function holdOf(result) {
	return result && typeof result === 'object' && HELD in result ? result[HELD] : null;
}

/** Parses a url-encoded form or query into a plain object (last value of a repeated key wins). */
function formObject(params) {
	const out = {};
	for (const [k, v] of params)
		out[k] = v;
	return out;
}

module.exports = { readBody, send, sendJson, formObject, held, deferred, holdOf };
