#!/usr/bin/env bash
# A newcomer's first run on a fresh machine: scripts/run starts the service stand-in, the RTMP ingest and the studio
# on a 1366x768 screen; the printed demo account is typed into the login page, which leads to the studio page; the
# frame's close button ends the studio and scripts/run stops what it started. Afterwards no file, log or output holds
# the demo password, the saved-sign-in key or any token the stand-in handed out.
# Usage: newcomer-x11.sh <tavixlive executable> [folder for the screenshots]
set -u
bin=$1
shots=${2:-}
here="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "$here/../.." && pwd)"
. "$here/../common/studio-x11.sh"

require_tools Xvfb xdotool import compare curl python3
have_nginx_rtmp || { echo "SKIP: nginx with the RTMP module is not installed"; exit 77; }
standin_available || { echo "SKIP: node or the stand-in's npm packages are missing (scripts/setup)"; exit 77; }

# A fresh machine: empty home and configuration; scripts/run's own folder lands in the scratch folder too.
export HOME="$scratch/home" TMPDIR="$scratch/tmp"
mkdir -p "$HOME" "$TMPDIR"
own="$scratch/test"
mkdir -p "$own"
run_pid=""
tail_pid=""
cleanup_newcomer() {
	# scripts/run asks the studio to quit and stops the rest; the studio itself goes if it hangs.
	if [ -n "$run_pid" ] && kill -0 "$run_pid" 2>/dev/null; then
		kill -TERM "$run_pid" 2>/dev/null
		for _ in $(seq 100); do kill -0 "$run_pid" 2>/dev/null || break; sleep 0.1; done
		[ -n "${studio:-}" ] && kill -9 "$studio" 2>/dev/null
	fi
	[ -n "$tail_pid" ] && kill "$tail_pid" 2>/dev/null
	cleanup
}
trap cleanup_newcomer EXIT

fail() {
	echo "FAIL: $*"
	echo "--- scripts/run output"
	tail -n 40 "$own/run.log" 2>/dev/null
	echo "--- studio log"
	tail -n 40 "$logs"/*.txt 2>/dev/null
	exit 1
}

free_port() {
	python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'
}
port_open() {
	python3 -c "import socket; socket.create_connection(('127.0.0.1', $1), 1).close()" 2>/dev/null
}
https_port=$(free_port)
ingest_port=$(free_port)

start_xvfb 1366x768
TAVIX_BIN="$bin" TAVIX_STANDIN_PORT=$https_port TAVIX_INGEST_PORT=$ingest_port \
	bash "$root/scripts/run" --multi --disable-updater >"$own/run.log" 2>&1 &
run_pid=$!

# The stand-in's addresses and output live in scripts/run's folder, which goes when it ends: follow the output.
work=""
for _ in $(seq 300); do
	work=$(ls -d "$TMPDIR"/tavix-run.* 2>/dev/null | head -n 1)
	[ -n "$work" ] && [ -s "$work/standin.json" ] && break
	kill -0 "$run_pid" 2>/dev/null || fail "scripts/run ended early"
	sleep 0.1
done
[ -s "$work/standin.json" ] || fail "the service stand-in did not start"
tail -n +1 -F "$work/standin.log" >"$own/standin.log" 2>/dev/null &
tail_pid=$!
control=$(sed -n 's/.*"http":"\([^"]*\)".*/\1/p' "$work/standin.json")
[ -n "$control" ] || fail "no control address in $(cat "$work/standin.json")"

# The account scripts/run prints.
for _ in $(seq 300); do
	grep -q '^Demo account:' "$own/run.log" && break
	sleep 0.1
done
demo_id=$(sed -n 's/^Demo account: *id \([^,]*\), password \([^ ]*\).*/\1/p' "$own/run.log")
demo_password=$(sed -n 's/^Demo account: *id \([^,]*\), password \([^ ]*\).*/\2/p' "$own/run.log")
[ -n "$demo_id" ] && [ -n "$demo_password" ] || fail "no demo account printed"

window=$(timeout 60 xdotool search --sync --all --onlyvisible --name '^TavixLive$' 2>/dev/null | head -n 1)
[ -n "$window" ] || fail "the studio's frame did not appear"
# What scripts/run started: the stand-in (node), nginx and the studio are its children.
studio=""
helpers=""
for pid in $(ps -o pid= --ppid "$run_pid"); do
	case "$(cat "/proc/$pid/comm" 2>/dev/null)" in
	node | nginx) helpers="$helpers $pid" ;;
	*) studio=$pid ;;
	esac
done
[ "$(echo $helpers | wc -w)" -eq 2 ] && [ -n "$studio" ] ||
	fail "expected the stand-in, nginx and the studio under scripts/run, found:$helpers $studio"
window_geometry
[ "$WW" -ge 1000 ] && [ "$WH" -ge 600 ] || fail "unexpected frame size ${WW}x${WH}"
sleep 2
import -window root "$own/login.png"

# The login page, centred in the frame on a 1366x768 screen: the "ID" mode, the two fields, then "Sign in". Places
# are given from the frame's top centre.
click_at() {
	xdotool mousemove $((WX + WW / 2 + $1)) $((WY + $2)) click 1
	sleep 0.5
}
type_at() {
	click_at "$1" "$2"
	xdotool key --clearmodifiers ctrl+a BackSpace
	xdotool type --delay 30 "$3"
	sleep 0.3
}
click_at 132 559
type_at -1 337 "$demo_id"
type_at -33 447 "$demo_password"
sleep 1
click_at -1 560
wait_for_log "Signed in to the service" 300 || fail "the demo account did not sign in"
sleep 2
import -window root "$own/studio.png"
[ -n "$shots" ] && cp "$own/login.png" "$own/studio.png" "$shots/"
# The studio page replaced the login page: a good part of the screen changed.
changed=$(compare -metric AE "$own/login.png" "$own/studio.png" null: 2>&1)
python3 -c 'import sys; sys.exit(float(sys.argv[1].split()[0]) < 1366 * 768 / 5)' "$changed" ||
	fail "the screen hardly changed after signing in ($changed pixels)"

# Every token the stand-in handed out; the bearer tokens the studio sent must be among them.
curl -sf "$control/_control/tokens" >"$own/tokens.json" || fail "no token list from the stand-in"
curl -sf "$control/_control/requests" >"$own/requests.json" || fail "no request log from the stand-in"
python3 - "$own/tokens.json" "$own/requests.json" >"$own/tokens.txt" <<'PY2' || fail "token list incomplete"
import json, sys
issued = {t["token"] for t in json.load(open(sys.argv[1]))}
sent = set()
for r in json.load(open(sys.argv[2])):
    auth = r["headers"].get("authorization", "")
    if auth.startswith("Bearer "):
        sent.add(auth[len("Bearer "):])
assert issued, "no token issued"
assert sent, "the studio sent no bearer token"
assert sent <= issued, "bearer tokens the stand-in did not issue: %s" % (sent - issued)
print("\n".join(sorted(issued)))
PY2

# The frame's close button ends the studio once its question is answered; scripts/run follows with the studio's
# status and stops its helpers.
window_geometry
xdotool mousemove --window "$window" $((WW - 22)) 18 click 1
app_pid=$studio answer_frame_close_question
i=0
while kill -0 "$run_pid" 2>/dev/null; do
	i=$((i + 1))
	[ $i -gt 300 ] && fail "scripts/run did not end after the studio was closed"
	sleep 0.1
done
wait "$run_pid"
status=$?
run_pid=""
[ "$status" -eq 0 ] || fail "scripts/run ended with $status"
for pid in $helpers $studio; do
	kill -0 "$pid" 2>/dev/null && fail "process $pid ($(cat /proc/$pid/comm 2>/dev/null)) still runs"
done
for port in "$https_port" "$ingest_port" "${control##*:}"; do
	port_open "$port" && fail "port $port still open"
done
kill "$tail_pid" 2>/dev/null
wait "$tail_pid" 2>/dev/null
tail_pid=""
grep -q "QObject::connect" "$own/run.log" && fail "connection warning at exit: $(grep QObject::connect "$own/run.log")"

ini="$base/tavix.ini"
[ "$(stat -c %a "$ini")" = 600 ] || fail "tavix.ini has mode $(stat -c %a "$ini")"

# No secret in clear anywhere: the demo password, the saved-sign-in key and every issued token. tavix.ini's saved
# values are envelopes, in which the clear text never appears. scripts/run prints the password once, on purpose.
{
	printf '%s\n' "$demo_password"
	sed -n 's/^Key=//p' "$root/frontend/data/credential-cipher.ini"
	cat "$own/tokens.txt"
} | grep -v '^$' >"$own/secrets.txt"
grep -v '^Demo account:' "$own/run.log" >"$own/run-rest.log"
found=$(grep -rlaF -f "$own/secrets.txt" "$XDG_CONFIG_HOME" "$HOME" "$TMPDIR" "$XDG_RUNTIME_DIR" \
	"$own/run-rest.log" "$own/standin.log" 2>/dev/null)
[ -z "$found" ] || fail "a secret is written in clear in: $found"
[ "$(grep -cF "$demo_password" "$own/run.log")" -eq 1 ] || fail "the password shows up in more than the banner"
echo "PASS: a newcomer signs in with the printed account; nothing left running, no secret in clear"
exit 0
