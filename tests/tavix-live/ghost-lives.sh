#!/bin/sh
# No live outlives the studio. The studio runs offscreen, signed in as the demo host of the service stand-in, and goes
# live through its stream button (a test module clicks it by object name) to a local nginx ingest; then:
#   sigterm  SIGTERM: the studio ends the live on the service before it exits with 0.
#   exit     Exit in the Controls dock, its question answered Yes: likewise.
#   kill     SIGKILL: the live stays, noted in tavix.ini; the next start ends it once the host is signed in again,
#            tells the host, and forgets the note.
#   second   A second studio on the same configuration signs in and exits again: the first one's live stays; the
#            first one ends it at its own SIGTERM.
#   create-sigterm
#            SIGTERM while the service's reply to the live's creation is on its way: the close waits for it and
#            ends the live it names.
# Usage: ghost-lives.sh <tavixlive executable> <folder of the test-remote module> sigterm|exit|kill|second|create-sigterm
# (77: a tool is missing)
set -u

bin=$1
modules=$2
mode=$3
fail_tag=$mode
. "$(dirname "$0")/../common/studio-x11.sh"
require_tools curl node python3
have_nginx_rtmp || { echo "SKIP: nginx with the RTMP module is not installed"; exit 77; }
[ -f "$modules/tavix-test-remote.so" ] || { echo "SKIP: the test-remote module is not built"; exit 77; }
export QT_QPA_PLATFORM=offscreen

profile="$base/basic/profiles/Ghost"
mkdir -p "$profile" "$base/basic/scenes" "$scratch/module-data"
write_studio_config Ghost
cat >>"$base/user.ini" <<'INI'

[BasicWindow]
WarnBeforeStartingStream=false
WarnBeforeStoppingStream=false
INI
cat >"$profile/basic.ini" <<'INI'
[General]
Name=Ghost

[Output]
Mode=Simple

[SimpleOutput]
StreamEncoder=x264
Preset=ultrafast
VBitrate=300

[Video]
BaseCX=320
BaseCY=240
OutputCX=320
OutputCY=240
FPSType=0
FPSCommon=30
INI

start_ingest ghost
remember_demo_host --rtmp-url "rtmp://127.0.0.1:$port/live"

remote="$scratch/remote"
runs=0

# Starts the studio with the test module (extra arguments go to the studio) and waits for the remembered sign-in.
launch() {
	runs=$((runs + 1))
	TAVIX_TEST_REMOTE="$remote" ZOZ_PLUGINS_PATH="$modules" ZOZ_PLUGINS_DATA_PATH="$scratch/module-data" \
		"$bin" --multi --disable-updater "$@" >"$scratch/app.log" 2>&1 &
	app_pid=$!
	i=0
	until [ "$(cat "$logs"/*.txt 2>/dev/null | grep -c "Signed in to the service")" -ge "$runs" ]; do
		i=$((i + 1))
		[ $i -gt 600 ] && fail "run $runs did not sign in: $(tail -n 5 "$scratch/app.log")"
		kill -0 "$app_pid" 2>/dev/null || fail "run $runs ended early: $(tail -n 5 "$scratch/app.log")"
		sleep 0.1
	done
}

# Hands the test module one command and waits until it has taken it.
remote_do() {
	printf '%s\n' "$*" >"$remote.part" && mv "$remote.part" "$remote"
	j=0
	while [ -e "$remote" ] && kill -0 "$app_pid" 2>/dev/null; do
		j=$((j + 1))
		[ $j -gt 100 ] && fail "the test module did not take: $*"
		sleep 0.05
	done
}

# Prints field $1 ("live" or "destroyed") of the stand-in's lives as a count.
lives() {
	curl -sf "$STANDIN_HTTP/_control/lives" |
		node -e 'let s = ""; process.stdin.on("data", (d) => s += d).on("end", () =>
			console.log(JSON.parse(s)[process.argv[1]].length))' "$1"
}

# Presses Start Streaming until the service is asked for a live (the button refuses until the broadcast panel has the
# host's settings).
ask_for_live() {
	i=0
	until [ "$(count_requests POST '^/v2/streams$')" -ge 1 ]; do
		i=$((i + 1))
		[ $i -gt 30 ] && fail "Start Streaming did not ask the service for a live"
		remote_do click controlsFrame/streamButton
		sleep 1
	done
}

# Asks for a live, then waits for the output to be on air.
go_live() {
	ask_for_live
	wait_for_log "==== Streaming Start" 300 || fail "the stream did not start: $(tail -n 20 "$logs"/*.txt)"
	[ "$(lives live)" -eq 1 ] || fail "expected one live on the service"
	sleep 2
}

# Fails unless the stand-in holds no live and ended exactly $1.
expect_no_live() {
	[ "$(lives live)" -eq 0 ] || fail "a live is left on the service"
	[ "$(lives destroyed)" -eq "$1" ] || fail "expected $1 ended live(s), the service ended $(lives destroyed)"
}

launch
[ "$mode" = create-sigterm ] || go_live

case $mode in
sigterm)
	kill -TERM "$app_pid"
	wait_for_studio_exit 300
	expect_no_live 1
	;;
exit)
	remote_do click controlsFrame/exitButton
	i=0
	until grep -q "\[test-remote\] ran answer Yes" "$logs"/*.txt; do
		i=$((i + 1))
		[ $i -gt 50 ] && fail "the exit question did not come"
		remote_do answer Yes
		sleep 0.2
	done
	wait_for_studio_exit 300
	expect_no_live 1
	;;
kill)
	kill -KILL "$app_pid"
	wait "$app_pid" 2>/dev/null
	app_pid=""
	[ "$(lives live)" -eq 1 ] || fail "SIGKILL should have left the live on the service"
	grep -q '^Open=[0-9]*:' "$base/tavix.ini" || fail "the live was not noted in tavix.ini: $(cat "$base/tavix.ini")"
	# The unclean-shutdown question of the next start would hold it before the sign-in.
	launch --disable-shutdown-check
	i=0
	until [ "$(lives live)" -eq 0 ]; do
		i=$((i + 1))
		[ $i -gt 200 ] && fail "the next start did not end the live left behind"
		sleep 0.1
	done
	expect_no_live 1
	i=0
	until [ -s "$scratch/texts" ] && grep -q "The live left running last time has been ended." "$scratch/texts"; do
		i=$((i + 1))
		[ $i -gt 50 ] && fail "the host was not told: $(cat "$scratch/texts" 2>/dev/null)"
		remote_do texts "$scratch/texts"
		sleep 0.2
	done
	grep -q '^Open=' "$base/tavix.ini" && fail "the ended live is still noted in tavix.ini"
	kill -TERM "$app_pid"
	wait_for_studio_exit 300
	expect_no_live 1
	;;
second)
	first_pid=$app_pid
	# app_pid names the second studio from here on; the first one must not outlive a failure either.
	trap '[ -n "$first_pid" ] && kill -9 "$first_pid" 2>/dev/null; cleanup' EXIT
	loads=$(count_requests GET '/bt-live-stream-setting-info$')
	launch
	# The second run's sign-in has loaded the broadcast panel's settings: its start-up clean-up is behind it.
	wait_for_request GET '/bt-live-stream-setting-info$' 300 "$loads" ||
		fail "the second studio did not load the settings"
	sleep 1
	[ "$(lives live)" -eq 1 ] && [ "$(lives destroyed)" -eq 0 ] ||
		fail "the second studio ended the first one's live"
	kill -TERM "$app_pid"
	wait_for_studio_exit 300
	[ "$(lives live)" -eq 1 ] || fail "the second studio's exit ended the first one's live"
	grep -q '^Open=[0-9]*:' "$base/tavix.ini" || fail "the first studio's live is no longer noted in tavix.ini"
	app_pid=$first_pid
	first_pid=""
	kill -TERM "$app_pid"
	wait_for_studio_exit 300
	expect_no_live 1
	;;
create-sigterm)
	curl -sf -X POST -H 'Content-Type: application/json' \
		-d '{"name":"stream_late_reply","count":1,"delay_ms":1500}' "$STANDIN_HTTP/_control/scenario" >/dev/null ||
		fail "the stand-in took no scenario"
	ask_for_live
	[ "$(lives live)" -eq 1 ] || fail "expected the live the service made"
	kill -TERM "$app_pid"
	wait_for_studio_exit 300
	expect_no_live 1
	;;
*)
	echo "unknown case $mode"
	exit 2
	;;
esac
grep -q "Shutting down" "$logs"/*.txt || fail "the close sequence did not run"
echo "PASS ($mode)"
exit 0
