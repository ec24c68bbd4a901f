#!/usr/bin/env bash
# The studio itself, as a host uses it: scripts/run starts the service stand-in and the studio under Xvfb, the demo
# account signs in on the login page, the studio page runs its requests for a while, and Sign out in the profile menu
# brings the login page back. Then the studio's memory (every mapping of /proc/PID/maps, read through /proc/PID/mem,
# which is what a core dump holds) is searched for the password and every token the stand-in handed out, in UTF-8 and
# in UTF-16: none may be left. Where a copy is found, its mapping, offset and the bytes before it are printed (never
# the secret itself).
# Usage: signout-memory-x11.sh <tavixlive executable> [folder for the screenshots]
set -u
bin=$1
shots=${2:-}
here="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "$here/../.." && pwd)"
. "$here/../common/studio-x11.sh"

require_tools Xvfb xdotool import curl python3 timeout
standin_available || { echo "SKIP: node or the stand-in's npm packages are missing (scripts/setup)"; exit 77; }

export HOME="$scratch/home" TMPDIR="$scratch/tmp"
mkdir -p "$HOME" "$TMPDIR"
own="$scratch/test"
mkdir -p "$own"
run_pid=""
studio=""
cleanup_signout() {
	if [ -n "$run_pid" ] && kill -0 "$run_pid" 2>/dev/null; then
		kill -TERM "$run_pid" 2>/dev/null
		for _ in $(seq 100); do kill -0 "$run_pid" 2>/dev/null || break; sleep 0.1; done
		[ -n "$studio" ] && kill -9 "$studio" 2>/dev/null
	fi
	cleanup
}
trap cleanup_signout EXIT

fail() {
	echo "FAIL: $*"
	echo "--- scripts/run output"
	tail -n 30 "$own/run.log" 2>/dev/null
	echo "--- studio log"
	tail -n 30 "$logs"/*.txt 2>/dev/null
	exit 1
}

https_port=$(free_port)
ingest_port=$(free_port)
start_xvfb 1366x768
TAVIX_BIN="$bin" TAVIX_STANDIN_PORT=$https_port TAVIX_INGEST_PORT=$ingest_port \
	bash "$root/scripts/run" --multi --disable-updater >"$own/run.log" 2>&1 &
run_pid=$!

work=""
for _ in $(seq 300); do
	work=$(ls -d "$TMPDIR"/tavix-run.* 2>/dev/null | head -n 1)
	[ -n "$work" ] && [ -s "$work/standin.json" ] && break
	kill -0 "$run_pid" 2>/dev/null || fail "scripts/run ended early"
	sleep 0.1
done
[ -s "$work/standin.json" ] || fail "the service stand-in did not start"
control=$(sed -n 's/.*"http":"\([^"]*\)".*/\1/p' "$work/standin.json")
[ -n "$control" ] || fail "no control address in $(cat "$work/standin.json")"
STANDIN_HTTP=$control
for _ in $(seq 300); do
	grep -q '^Demo account:' "$own/run.log" && break
	sleep 0.1
done
demo_id=$(sed -n 's/^Demo account: *id \([^,]*\), password \([^ ]*\).*/\1/p' "$own/run.log")
demo_password=$(sed -n 's/^Demo account: *id \([^,]*\), password \([^ ]*\).*/\2/p' "$own/run.log")
[ -n "$demo_id" ] && [ -n "$demo_password" ] || fail "no demo account printed"

window=$(wait_for_window 60 --all --onlyvisible --name '^TavixLive$')
[ -n "$window" ] || fail "the studio's frame did not appear"
for pid in $(ps -o pid= --ppid "$run_pid"); do
	case "$(cat "/proc/$pid/comm" 2>/dev/null)" in
	node | nginx) ;;
	*) studio=$pid ;;
	esac
done
[ -n "$studio" ] || fail "no studio under scripts/run"
[ -n "$(setup_wizard_window "$studio" 30)" ] && dismiss_setup_wizard "$studio" 1
window_geometry

# The login page: the "ID" mode (clicked again while the frame still settles), the two fields, then "Sign in".
for attempt in 1 2 3; do
	click_widget window=TavixBasic name=frameID
	for _ in $(seq 1 25); do
		find_widget 1 window=TavixBasic name=leID && [ "$ENABLED" = 1 ] && [ "$EXPOSED" = 1 ] && break 2
		sleep 0.2
	done
done
type_into "$demo_id" window=TavixBasic name=leID
type_into "$demo_password" window=TavixBasic name=lePwd
click_widget window=TavixBasic name=pushButtonLogin
wait_for_log "Signed in to the service" 300 || fail "the demo account did not sign in"
# The studio page asks the service for its panels; the broadcast panel's settings are among the last.
wait_for_request GET 'broadcast-setting/bt-live-stream-setting-info$' 300 0 ||
	fail "the broadcast panel did not ask for the host's live settings"
[ -n "$shots" ] && import -window root "$shots/signed-in.png"

click_widget window=TavixBasic name=pushButton_Profile
click_widget window=MyInfoWindow name=btnLogout
for _ in $(seq 100); do
	find_widget 1 window=TavixBasic name=leID && [ "$EXPOSED" = 1 ] && break
	sleep 0.1
done
find_widget 1 window=TavixBasic name=leID && [ "$EXPOSED" = 1 ] || fail "Sign out did not bring back the login page"
[ -n "$shots" ] && import -window root "$shots/signed-out.png"
# A request that was running at the sign-out ends within its time-out; the connections close after it.
sleep 3

curl -sf "$control/_control/tokens" >"$own/tokens.json" || fail "no token list from the stand-in"
python3 - "$studio" "$demo_password" "$own/tokens.json" <<'PY'

import json, sys

pid, password, tokens = sys.argv[1], sys.argv[2], json.load(open(sys.argv[3]))
secrets = [("the password", password)] + [("token %d" % i, t["token"]) for i, t in enumerate(tokens)]
if len(secrets) < 3:
    sys.exit("the stand-in lists no tokens: %d" % len(tokens))
patterns = [(name, enc, s.encode(enc)) for name, s in secrets for enc in ("utf-8", "utf-16-le")]
found = 0
try:
    mem = open("/proc/%s/mem" % pid, "rb", 0)
except PermissionError as error:
    # A system that lets a process read only the memory of its own descendants (Yama's ptrace scope) or of nobody.
    print("the studio's memory cannot be read: %s" % error)
    sys.exit(77)
with mem:
    for line in open("/proc/%s/maps" % pid):
        fields = line.split()
        if fields[1][0] != "r" or "[vvar]" in line or "[vsyscall]" in line:
            continue
        begin, end = (int(x, 16) for x in fields[0].split("-"))
        try:
            mem.seek(begin)
            data = mem.read(end - begin)
        except (OSError, OverflowError):
            continue
        for name, enc, pattern in patterns:
            at = data.find(pattern)
            while at >= 0:
                found += 1
                before = "".join(chr(c) if 32 <= c < 127 else "." for c in data[max(0, at - 40):at])
                print("%s (%s) at +0x%x of %s after \"%s\"" % (name, enc, at, line.strip(), before))
                at = data.find(pattern, at + 1)
print("%d copies in the studio's memory after the sign-out" % found)
sys.exit(1 if found else 0)
PY
scan=$?
[ "$scan" -eq 77 ] && { echo "SKIP: the studio's memory cannot be read by this user"; exit 77; }
[ "$scan" -eq 0 ] || fail "a secret is still in the studio's memory"
echo "PASS: no password or token in the studio's memory after the sign-out"
