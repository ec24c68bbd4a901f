#!/bin/sh
# The start flags in simple output mode: --startstreaming, --startrecording and --startreplaybuffer start the
# stream (to a local nginx), the recording and the replay buffer; the replay hotkey saves the buffer's last seconds;
# SIGTERM stops all three cleanly and the files they wrote are readable.
# Usage: start-flags-x11.sh <tavixlive executable>   (77: a tool is missing)
set -u

bin=$1
. "$(dirname "$0")/../common/studio-x11.sh"
require_tools Xvfb xdotool ffprobe python3
have_nginx_rtmp || { echo "SKIP: nginx with its RTMP module is not installed"; exit 77; }

profile="$base/basic/profiles/Flags"
scenes="$base/basic/scenes"
recordings="$scratch/recordings"
mkdir -p "$profile" "$scenes" "$recordings"
write_studio_config Flags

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

write_colour_collection Flags Orange 320 240 5b1e0c11

# ---- the stream's peer (nginx recording what it receives) and the display ----

start_ingest flags
start_xvfb 1280x800

# ---- the run ----

launch_studio --startstreaming --startrecording --startreplaybuffer
wait_for_log "==== Streaming Start" 300 || fail "--startstreaming did not start the stream"
wait_for_log "==== Recording Start" 300 || fail "--startrecording did not start the recording"
wait_for_log "==== Replay Buffer Start" 300 || fail "--startreplaybuffer did not start the replay buffer"
sleep 6

# The replay hotkey saves, sent to the studio once it has the keyboard.
i=0
until ls "$recordings"/Replay* >/dev/null 2>&1; do
	focus_studio
	xdotool key F10
	sleep 0.5
	i=$((i + 1))
	[ $i -gt 30 ] && fail "the replay hotkey saved nothing"
done
sleep 2

kill -TERM "$app_pid"
wait_for_studio_exit 600

for line in "==== Streaming Stop" "==== Recording Stop" "==== Replay Buffer Stop"; do
	grep -q "$line" "$logs"/*.txt || fail "missing '$line' before exit"
done

probe() {
	ffprobe -v error -show_entries "$2" -of default=nw=1:nk=1 "$1" 2>/dev/null
}

stop_ingest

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
