'use strict';
// Replies that arrive but cannot be used: a reply that trickles in a byte at a time and a reply of the wrong content
// type (a web page where JSON belongs, as a captive portal or a proxy's error page gives).

const SCENARIOS = ['trickle_reply', 'wrong_content_type'];

/** Answers req with scenario name: the route's own reply (made by answer(res)) trickled out, or a web page. */
function serve(service, name, res, answer) {
	if (name === 'wrong_content_type') {
		const page = '<!DOCTYPE html><html><head><title>Sign in to the network</title></head>' +
			'<body><p>Please sign in to use this network.</p></body></html>';
		res.writeHead(200, { 'Content-Type': 'text/html; charset=utf-8', 'Content-Length': Buffer.byteLength(page),
			'Cache-Control': 'no-store' });
		res.end(page);
		return;
	}
	// The route writes its reply into a stand-in response; the real one gets the same head at once and the body a
	// byte at a time, spread evenly over delay_ms of the scenario request (default 30 s), so the connection is never
	// idle for long.
	const captured = { status: 200, headers: {}, body: Buffer.alloc(0) };
	const fake = {
		headersSent: false,
		destroyed: false,
		writeHead(status, headers) {
			captured.status = status;
			captured.headers = headers || {};
			this.headersSent = true;
			return this;
		},
		end(data) {
			if (data)
				captured.body = Buffer.isBuffer(data) ? data : Buffer.from(data, 'utf8');
			trickle();
		},
		on() {
			return this;
		},
	};
	let sent = 0;
	let timer = null;
	const trickle = () => {
		const step = Math.max(1, Math.floor(service.scenarioDelayMs / Math.max(1, captured.body.length)));
		res.writeHead(captured.status, captured.headers);
		res.flushHeaders();
		const next = () => {
			timer = null;
			if (res.destroyed)
				return;
			if (sent >= captured.body.length) {
				res.end();
				return;
			}
			res.write(captured.body.subarray(sent, sent + 1));
			sent++;
			timer = setTimeout(next, step);
			service.timers.add(timer);
		};
		next();
	};
	res.on('close', () => {
		if (timer) {
			clearTimeout(timer);
			service.timers.delete(timer);
		}
	});
	answer(fake);
}

module.exports = { SCENARIOS, serve };
