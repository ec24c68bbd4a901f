# Shell helpers to run the local stand-in of the service in a test; source this file.
# start_standin [server.js arguments...] starts it on free ports and exports STANDIN_HTTP, STANDIN_HTTPS, STANDIN_CA,
# STANDIN_OAUTH_GOOGLE, STANDIN_OAUTH_KAKAO, STANDIN_OAUTH_NAVER, STANDIN_PHONE_CODE and STANDIN_UPDATE_KEY;
# stop_standin stops it.
# standin_scenario NAME [COUNT] and standin_reset drive its control endpoints; standin_available tells whether it can run.

standin_dir="${TAVIX_STANDIN_DIR:-$(cd "$(dirname "${BASH_SOURCE[0]}")/../../service-standin" && pwd)}"
standin_pid=""
standin_out=""

# Succeeds when node, the stand-in's sources and (if it has any) its npm packages are there.
standin_available() {
	command -v node >/dev/null 2>&1 || return 1
	[ -f "$standin_dir/server.js" ] || return 1
	node -e 'const d = require(process.argv[1]).dependencies || {}; process.exit(Object.keys(d).length ? 1 : 0)' \
		"$standin_dir/package.json" 2>/dev/null && return 0
	[ -d "$standin_dir/node_modules" ]
}

# Starts the stand-in and waits for its listening line; fails when it does not come within 30 s.
start_standin() {
	standin_out=$(mktemp)
	node "$standin_dir/server.js" --http-port 0 --https-port 0 "$@" >"$standin_out" &
	standin_pid=$!
	local line="" i
	for i in $(seq 300); do
		line=$(head -n 1 "$standin_out" 2>/dev/null)
		case "$line" in *'}') break ;; esac
		kill -0 "$standin_pid" 2>/dev/null || break
		sleep 0.1
	done
	case "$line" in *'}') ;; *)
		echo "stand-in did not start" >&2
		stop_standin
		return 1
		;;
	esac
	eval "$(printf '%s' "$line" | node -e '
		const i = JSON.parse(require("fs").readFileSync(0, "utf8"));
		const q = (s) => "\x27" + String(s).replace(/\x27/g, "\x27\\\x27\x27") + "\x27";
		const out = { STANDIN_HTTP: i.http, STANDIN_HTTPS: i.https, STANDIN_CA: i.ca,
			STANDIN_OAUTH_GOOGLE: i.oauth.google, STANDIN_OAUTH_KAKAO: i.oauth.kakao,
			STANDIN_OAUTH_NAVER: i.oauth.naver, STANDIN_PHONE_CODE: i.phone_code,
			STANDIN_UPDATE_KEY: i.update_key };
		for (const [k, v] of Object.entries(out)) console.log("export " + k + "=" + q(v));
	')"
}

# Stops the stand-in started by start_standin.
stop_standin() {
	if [ -n "$standin_pid" ]; then
		kill "$standin_pid" 2>/dev/null
		wait "$standin_pid" 2>/dev/null
		standin_pid=""
	fi
	[ -n "$standin_out" ] && rm -f "$standin_out"
	standin_out=""
}

# Writes tavix.ini $1 with the [Service] and [Update] sections that point the studio at the running stand-in (its test
# CA trusted, for the chat on its HTTPS listener), whose version check and update files let the start-up go on to the
# login page.
write_standin_service_ini() {
	cat >"$1" <<INI
[Service]
ApiUrl=$STANDIN_HTTP
WebUrl=$STANDIN_HTTP
StaticUrl=$STANDIN_HTTP
CaFile=$STANDIN_CA

[Update]
PublicKey=$STANDIN_UPDATE_KEY
ChannelUrl=$STANDIN_HTTP/studio-update/
INI
}

# Switches the stand-in's scenario; the optional count limits it to that many affected requests.
standin_scenario() {
	local body="{\"name\":\"$1\"${2:+,\"count\":$2}}"
	curl -sf -X POST -H 'Content-Type: application/json' -d "$body" "$STANDIN_HTTP/_control/scenario" >/dev/null
}

# Restores the stand-in's members, tokens, scenario and request log.
standin_reset() {
	curl -sf -X POST -H 'Content-Type: application/json' -d '{}' "$STANDIN_HTTP/_control/reset" >/dev/null
}

# Prints a TCP port on 127.0.0.1 that is free now, for a port the stand-in or the studio is told to take. It comes
# from below the kernel's range for ephemeral ports when there is room: a port of that range (what bind to port 0
# gives) can be taken by any outgoing connection on the machine before the server that was told it listens.
free_port() {
	python3 - <<'PY'
import random, socket
try:
    low, high = (int(v) for v in open("/proc/sys/net/ipv4/ip_local_port_range").read().split())
except (OSError, ValueError):
    low, high = 32768, 60999
pool = range(20000, low) if low - 20000 >= 1000 else range(max(1024, high + 1), 65536)
if len(pool) < 1000:
    pool = range(1024, 65536)
for _ in range(500):
    port = random.choice(pool)
    s = socket.socket()
    try:
        s.bind(("127.0.0.1", port))
    except OSError:
        continue
    finally:
        s.close()
    print(port)
    break
else:
    s = socket.socket()
    s.bind(("127.0.0.1", 0))
    print(s.getsockname()[1])
PY
}
