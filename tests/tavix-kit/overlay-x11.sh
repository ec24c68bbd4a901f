#!/usr/bin/env bash
# Browser overlays from the README's command, on a 1366x768 screen with a stacking window manager: scripts/run (which
# as root runs the studio as an ordinary user, the web engine's sandbox on) starts the studio signed in on a collection
# with two kit sources. The service's kit page, served by the stand-in with a certificate of the studio's CA file,
# loads; a page whose server does not answer is reported in the log and kept off the programme; overlays are never
# reported off.
# Usage: overlay-x11.sh <tavixlive executable> [folder for a screenshot]   (77: a tool is missing)
set -u
bin=$1
shots=${2:-}
here="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "$here/../.." && pwd)"
. "$here/../common/studio-x11.sh"

require_tools Xvfb openbox xdotool import python3
have_nginx_rtmp || { echo "SKIP: nginx with the RTMP module is not installed"; exit 77; }
standin_available || { echo "SKIP: node or the stand-in's npm packages are missing (scripts/setup)"; exit 77; }

run_pid=""
run_user=""
cleanup_overlay() {
	if [ -n "$run_pid" ] && kill -0 "$run_pid" 2>/dev/null; then
		kill -TERM "$run_pid" 2>/dev/null
		for _ in $(seq 100); do kill -0 "$run_pid" 2>/dev/null || break; sleep 0.1; done
	fi
	cleanup
	[ -n "$run_user" ] && userdel -r "$run_user" 2>/dev/null
}
trap cleanup_overlay EXIT

# As root the studio runs as a user of its own, whose home holds the configuration.
if [ "$(id -u)" -eq 0 ]; then
	require_tools useradd userdel setpriv
	run_user="tavixovl$$"
	useradd --create-home --user-group --shell /usr/sbin/nologin "$run_user" || fail "could not make $run_user"
	setpriv --reuid="$run_user" --regid="$(id -g "$run_user")" --init-groups -- test -x "$bin" ||
		{ echo "SKIP: $bin is in a folder other users cannot enter"; exit 77; }
	export TAVIX_RUN_USER="$run_user"
	base="$(getent passwd "$run_user" | cut -d: -f6)/.config/tavixlive"
	logs="$base/logs"
	mkdir -p "$base"
fi

https_port=$(free_port)
ingest_port=$(free_port)
silent_port=$(free_port)

profile="$base/basic/profiles/Kit"
mkdir -p "$profile" "$base/basic/scenes"
write_studio_config Kit
cat >"$profile/basic.ini" <<INI
[General]
Name=Kit

[Output]
Mode=Simple

[Video]
BaseCX=1280
BaseCY=720
OutputCX=1280
OutputCY=720
FPSType=0
FPSCommon=30
INI
cat >"$base/basic/scenes/Kit.json" <<JSON
{
    "name": "Kit",
    "current_scene": "Scene",
    "current_program_scene": "Scene",
    "scene_order": [{"name": "Scene"}],
    "transitions": [],
    "quick_transitions": [],
    "saved_projectors": [],
    "sources": [
        {"name": "Scene", "uuid": "6c2f0d22-8e6f-4d6a-9f1b-00000000000a", "id": "scene",
         "settings": {"id_counter": 3, "items": [
             {"name": "Backdrop", "id": 1, "visible": true, "locked": false, "rot": 0.0,
              "pos": {"x": 0.0, "y": 0.0}, "scale": {"x": 1.0, "y": 1.0}, "alignment": 5,
              "bounds_type": 0, "bounds_align": 0, "bounds": {"x": 0.0, "y": 0.0}},
             {"name": "Service Alert", "id": 2, "visible": true, "locked": false, "rot": 0.0,
              "pos": {"x": 0.0, "y": 0.0}, "scale": {"x": 1.0, "y": 1.0}, "alignment": 5,
              "bounds_type": 0, "bounds_align": 0, "bounds": {"x": 0.0, "y": 0.0}},
             {"name": "Silent Ticker", "id": 3, "visible": true, "locked": false, "rot": 0.0,
              "pos": {"x": 640.0, "y": 480.0}, "scale": {"x": 1.0, "y": 1.0}, "alignment": 5,
              "bounds_type": 0, "bounds_align": 0, "bounds": {"x": 0.0, "y": 0.0}}]}},
        {"name": "Backdrop", "uuid": "6c2f0d22-8e6f-4d6a-9f1b-00000000000b", "id": "color_source",
         "settings": {"color": 4283190348, "width": 1280, "height": 720}},
        {"name": "Service Alert", "uuid": "6c2f0d22-8e6f-4d6a-9f1b-00000000000c", "id": "tavix_kit_alert",
         "settings": {"url": "https://localhost:$https_port/kit/alert/6000000001", "width": 640, "height": 240}},
        {"name": "Silent Ticker", "uuid": "6c2f0d22-8e6f-4d6a-9f1b-00000000000d", "id": "tavix_kit_ticker",
         "settings": {"url": "http://127.0.0.1:$silent_port/ticker?key=SECRETKEY", "width": 640, "height": 240}}
    ]
}
JSON
# The remembered sign-in of the demo host; scripts/run adds the stand-in's addresses and CA.
umask_was=$(umask)
umask 077
append_demo_login "$base/tavix.ini"
umask "$umask_was"
[ -n "$run_user" ] && chown -R "$run_user:$(id -g "$run_user")" "$base"

# The X server comes with its desktop (openbox unless TAVIX_X11_DESKTOP says otherwise).
start_xvfb 1366x768
# The sandbox stays on: nothing here turns it off.
unset QTWEBENGINE_DISABLE_SANDBOX QTWEBENGINE_CHROMIUM_FLAGS
TAVIX_BIN="$bin" TAVIX_STANDIN_PORT=$https_port TAVIX_INGEST_PORT=$ingest_port \
	bash "$root/scripts/run" --multi --disable-updater >"$scratch/run.log" 2>&1 &
run_pid=$!

wait_for_log "Startup complete" 600 || fail "the start-up did not complete: $(cat "$scratch/run.log")"
wait_for_log "\[zoz-browser: 'Service Alert'\] Loaded 'https://localhost:$https_port/kit/alert/6000000001'" 600 ||
	fail "the service's kit page did not load"
wait_for_log "\[zoz-browser: 'Silent Ticker'\] The page 'http://127.0.0.1:$silent_port/ticker' did not load" 600 ||
	fail "the page that does not answer was not reported"
grep -q "Browser overlays and docks are off" "$logs"/*.txt && fail "overlays were reported off"
grep -q "SECRETKEY" "$logs"/*.txt && fail "a page address's query reached the log"
if [ -n "$run_user" ]; then
	grep -q "Studio user: *$run_user" "$scratch/run.log" || fail "scripts/run did not name the studio's user"
fi
if [ -n "$shots" ]; then
	mkdir -p "$shots"
	sleep 3
	import -window root "$shots/kit-overlays.png"
fi

kill -0 "$run_pid" 2>/dev/null || fail "the studio ended by itself: $(tail -n 5 "$scratch/run.log")"
kill -TERM "$run_pid"
for _ in $(seq 300); do kill -0 "$run_pid" 2>/dev/null || break; sleep 0.1; done
kill -0 "$run_pid" 2>/dev/null && fail "the studio did not end on SIGTERM"
wait "$run_pid"
run_pid=""
echo "overlays from scripts/run OK"
