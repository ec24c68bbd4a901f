#!/bin/sh
# The start flags in simple output mode: --startstreaming, --startrecording and --startreplaybuffer start the
# stream (to a local nginx), the recording and the replay buffer; the replay hotkey saves the buffer's last seconds;
# SIGTERM stops all three cleanly and the files they wrote are readable.
# Usage: start-flags-x11.sh <tavixlive executable>   (77: a tool is missing)
set -u

bin=$1
for tool in Xvfb xdotool ffprobe python3; do
	command -v "$tool" >/dev/null 2>&1 || { echo "SKIP: $tool is not installed"; exit 77; }
done
if [ ! -x /usr/sbin/nginx ] || [ ! -r /usr/lib/nginx/modules/ngx_rtmp_module.so ]; then
	echo "SKIP: nginx with its RTMP module is not installed"
	exit 77
fi

scratch=$(mktemp -d)
xvfb_pid=""
app_pid=""
nginx_pid=""
cleanup() {
	[ -n "$app_pid" ] && kill -9 "$app_pid" 2>/dev/null
	[ -n "$nginx_pid" ] && kill -9 "$nginx_pid" 2>/dev/null
	[ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null
	wait 2>/dev/null
	if [ -n "${TAVIX_KEEP_TEST_FILES:-}" ]; then echo "kept $scratch"; else rm -rf "$scratch"; fi
}
trap cleanup EXIT

fail() {
	echo "FAIL: $*"
	[ -n "${logs:-}" ] && tail -n 40 "$logs"/*.txt 2>/dev/null
	exit 1
}

export XDG_CONFIG_HOME="$scratch/config"
export XDG_RUNTIME_DIR="$scratch/runtime"
mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
base="$XDG_CONFIG_HOME/tavixlive"
profile="$base/basic/profiles/Flags"
scenes="$base/basic/scenes"
logs="$base/logs"
recordings="$scratch/recordings"
mkdir -p "$profile" "$scenes" "$recordings"

cat >"$base/global.ini" <<'INI'
[General]
Pre31Migrated=true
INI
cat >"$base/user.ini" <<'INI'
[General]
Language=en-US
ConfirmOnExit=true

[Basic]
Profile=Flags
ProfileDir=Flags
SceneCollection=Flags
SceneCollectionFile=Flags
INI

cat >"$profile/basic.ini" <<INI
[General]
Name=Flags

[Output]
Mode=Simple

[SimpleOutput]
FilePath=$recordings
RecFormat2=fragmented_mp4
RecQuality=Stream
StreamEncoder=x264
Preset=ultrafast
VBitrate=800
RecRB=true
RecRBTime=4
UseAdvanced=true
x264Settings=keyint=30

[Hotkeys]
ReplayBuffer={"ReplayBuffer.Save": [{"key": "ZOZ_KEY_F10"}]}

[Video]
BaseCX=320
BaseCY=240
OutputCX=320
OutputCY=240
FPSType=0
FPSCommon=30
AutoRemux=false
INI

cat >"$scenes/Flags.json" <<'JSON'
{
    "name": "Flags",
    "current_scene": "Scene",
    "current_program_scene": "Scene",
    "scene_order": [{"name": "Scene"}],
    "transitions": [],
    "quick_transitions": [],
    "saved_projectors": [],
    "sources": [
        {"name": "Scene", "uuid": "5b1e0c11-7d5e-4c59-8f0a-00000000000a", "id": "scene",
         "settings": {"id_counter": 1, "items": [
             {"name": "Orange", "id": 1, "visible": true, "locked": false, "rot": 0.0,
              "pos": {"x": 0.0, "y": 0.0}, "scale": {"x": 1.0, "y": 1.0}, "alignment": 5,
              "bounds_type": 0, "bounds_align": 0, "bounds": {"x": 0.0, "y": 0.0}}]}},
        {"name": "Orange", "uuid": "5b1e0c11-7d5e-4c59-8f0a-00000000000c", "id": "color_source",
         "settings": {"color": 4279263456, "width": 320, "height": 240}}
    ]
}
JSON

# ---- the stream's peer: nginx with its RTMP module recording what it receives ----

ingest="$scratch/ingest"
mkdir -p "$ingest"
port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
cat >"$ingest/nginx.conf" <<CONF
load_module /usr/lib/nginx/modules/ngx_rtmp_module.so;
daemon off;
master_process off;
worker_processes 1;
pid $ingest/nginx.pid;
error_log $ingest/error.log info;
events { worker_connections 64; }
rtmp {
  server {
    listen 127.0.0.1:$port;
    chunk_size 4096;
    application live { live on; record all; record_path $ingest; record_unique off; }
  }
}
CONF
/usr/sbin/nginx -p "$ingest" -c "$ingest/nginx.conf" -e "$ingest/error.log" >/dev/null 2>&1 &
nginx_pid=$!
python3 - "$port" <<'PY' || fail "nginx does not listen: $(cat "$ingest/error.log")"
import socket, sys, time
for _ in range(100):
    try:
        socket.create_connection(("127.0.0.1", int(sys.argv[1])), 1).close()
        sys.exit(0)
    except OSError:
        time.sleep(0.1)
sys.exit(1)
PY
cat >"$profile/service.json" <<JSON
{"type": "rtmp_custom", "settings": {"server": "rtmp://127.0.0.1:$port/live", "key": "flags"}}
JSON

# ---- display ----

Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp 3>"$scratch/display" >"$scratch/xvfb.log" 2>&1 &
xvfb_pid=$!
i=0
until [ -s "$scratch/display" ]; do
	i=$((i + 1))
	[ $i -gt 100 ] && fail "Xvfb did not start"
	sleep 0.1
done
export DISPLAY=":$(head -n 1 "$scratch/display")"
unset QT_QPA_PLATFORM

wait_for_line() {
	i=0
	until grep -q "$1" "$logs"/*.txt 2>/dev/null; do
		i=$((i + 1))
		[ $i -gt "$2" ] && return 1
		sleep 0.1
	done
}

# ---- the run ----

"$bin" --multi --disable-updater --startstreaming --startrecording --startreplaybuffer >"$scratch/app.log" 2>&1 &
app_pid=$!
window=$(timeout 60 xdotool search --sync --all --onlyvisible --pid "$app_pid" --name '^TavixLive$' 2>/dev/null |
	head -n 1)
[ -n "$window" ] || fail "the main window did not appear: $(cat "$scratch/app.log")"
wait_for_line "==== Streaming Start" 300 || fail "--startstreaming did not start the stream"
wait_for_line "==== Recording Start" 300 || fail "--startrecording did not start the recording"
wait_for_line "==== Replay Buffer Start" 300 || fail "--startreplaybuffer did not start the replay buffer"
sleep 6

# The replay hotkey saves; with no window manager, Qt takes keys only once the window was clicked.
i=0
until ls "$recordings"/Replay* >/dev/null 2>&1; do
	xdotool mousemove --window "$window" 640 400 click 1 >/dev/null 2>&1
	xdotool key F10
	sleep 0.5
	i=$((i + 1))
	[ $i -gt 30 ] && fail "the replay hotkey saved nothing"
done
sleep 2

kill -TERM "$app_pid"
i=0
while kill -0 "$app_pid" 2>/dev/null; do
	i=$((i + 1))
	[ $i -gt 600 ] && fail "the studio did not exit"
	sleep 0.1
done
wait "$app_pid"
status=$?
app_pid=""
[ "$status" -eq 0 ] || fail "the studio exited with $status"

for line in "==== Streaming Stop" "==== Recording Stop" "==== Replay Buffer Stop"; do
	grep -q "$line" "$logs"/*.txt || fail "missing '$line' before exit"
done

probe() {
	ffprobe -v error -show_entries "$2" -of default=nw=1:nk=1 "$1" 2>/dev/null
}

kill -QUIT "$nginx_pid"
i=0
while kill -0 "$nginx_pid" 2>/dev/null; do
	i=$((i + 1))
	[ $i -gt 100 ] && fail "nginx did not stop"
	sleep 0.1
done
nginx_pid=""

stream="$ingest/flags.flv"
[ -s "$stream" ] || fail "nginx recorded nothing"
codecs=$(probe "$stream" stream=codec_name | sort | tr '\n' ' ')
[ "$codecs" = "aac h264 " ] || fail "the stream carries '$codecs'"
size=$(ffprobe -v error -select_streams v:0 -show_entries stream=width,height,r_frame_rate -of csv=p=0 "$stream")
[ "$size" = "320,240,30/1" ] || fail "the stream's video is '$size'"

set -- "$recordings"/[0-9]*.mp4
[ $# -eq 1 ] && [ -s "$1" ] || fail "expected one recording, found: $*"
duration=$(probe "$1" format=duration)
echo "$duration" | awk '{ exit !($1 > 5) }' || fail "the recording lasts '$duration'"
grep -q moof "$1" || fail "the fragmented recording has no fragments"

set -- "$recordings"/Replay*
[ -s "$1" ] || fail "no replay was saved"
duration=$(probe "$1" format=duration)
echo "$duration" | awk '{ exit !($1 > 2 && $1 < 6) }' || fail "the replay lasts '$duration' (buffer of 4 s)"

echo "PASS"
exit 0
