#!/bin/sh
# The settings dialog end to end, driven by mouse and keyboard as a user would: the Video page's output resolution and
# frame rate reach basic.ini and the running engine; Cancel, answered No, leaves basic.ini untouched; the simple Output
# page's recording format and video bitrate and a key bound on the Hotkeys page shape and start the next recording.
# Usage: dialog-x11.sh <tavixlive executable>   (77: a tool is missing)
set -u

bin=$1
. "$(dirname "$0")/../common/studio-x11.sh"
require_tools Xvfb xdotool ffprobe python3

profile="$base/basic/profiles/Dialog"
scenes="$base/basic/scenes"
recordings="$scratch/recordings"
mkdir -p "$profile" "$scenes" "$recordings"
write_studio_config Dialog

# A 1280x720, 30 fps profile on a custom server: the dialog has no service limits to offer fitting to.
cat >"$profile/basic.ini" <<INI
[General]
Name=Dialog

[Output]
Mode=Simple

[SimpleOutput]
FilePath=$recordings
RecFormat2=mkv
RecQuality=Stream
StreamEncoder=x264
Preset=ultrafast
VBitrate=2500
ABitrate=160

[Video]
BaseCX=1280
BaseCY=720
OutputCX=1280
OutputCY=720
FPSType=0
FPSCommon=30
ScaleType=bicubic
INI

cat >"$profile/service.json" <<'JSON'
{"type": "rtmp_custom", "settings": {"server": "rtmp://127.0.0.1:1/live", "key": "dialog"}}
JSON

write_colour_collection Dialog Noise 1280 720 6c2f1d22

# Prints the value of [$1] $2 in the profile's basic.ini (empty when it is missing).
ini_value() {
	python3 - "$profile/basic.ini" "$1" "$2" <<'PY'
import configparser, sys
ini = configparser.ConfigParser(interpolation=None, strict=False)
ini.optionxform = str
with open(sys.argv[1], encoding="utf-8-sig") as f:
    ini.read_file(f)
print(ini.get(sys.argv[2], sys.argv[3], fallback=""))
PY
}

# Prints the values of "ffprobe -show_entries $2" of the file $1, one a line.
probe() {
	ffprobe -v error -show_entries "$2" -of default=nw=1:nk=1 "$1" 2>/dev/null
}

# Waits for the settings dialog to close.
wait_dialog_closed() {
	i=0
	while xdotool search --all --onlyvisible --pid "$app_pid" --name '^Settings$' >/dev/null 2>&1; do
		i=$((i + 1))
		[ $i -gt 100 ] && fail "the settings dialog did not close"
		sleep 0.1
	done
}

# Clicks the Controls dock's button named $1.
controls_button() {
	click_widget window=TavixBasic in=controlsDock "name=$1"
}

# Opens the settings dialog with the Controls dock's Settings button and shows the page named $1 from its list.
open_settings() {
	controls_button settingsButton
	dialog=$(wait_for_window 20 --all --onlyvisible --pid "$app_pid" --name '^Settings$')
	[ -n "$dialog" ] || fail "the settings dialog did not open"
	click_widget window=Settings in=listWidget "text=$1"
	sleep 0.5
}

# Closes the settings dialog with its OK button.
settings_ok() {
	click_widget window=Settings in=buttonBox text=OK
}

start_xvfb 1280x800
start_studio

# ---- Video: a new output size and frame rate, confirmed with OK, reach the file and the engine ----

open_settings Video
# The output resolution's text, then the common FPS list, which opens on a click and selects the entry whose start is
# typed.
type_into 640x360 window=Settings name=outputResolution
click_widget window=Settings name=fpsCommon
sleep 0.5
xdotool type --delay 50 "60"
xdotool key Return
sleep 0.3
settings_ok
wait_dialog_closed
wait_for_log "Settings changed (video)" 100 || fail "the dialog logged no video change"
wait_for_log "video reset: base 1280x720, output 640x360 NV12, 60/1 fps" 100 || fail "the engine kept its old video"
for pair in OutputCX=640 OutputCY=360 FPSType=0 FPSCommon=60 BaseCX=1280 BaseCY=720; do
	value=$(ini_value Video "${pair%%=*}")
	[ "$value" = "${pair#*=}" ] || fail "Video ${pair%%=*} is '$value', expected ${pair#*=}"
done

# ---- Cancel (Escape): a changed bitrate is dropped when the question that follows is answered No ----

cp "$profile/basic.ini" "$scratch/before-cancel.ini"
open_settings Output
type_into 4000 window=Settings name=simpleOutputVBitrate
xdotool key Escape
question=$(wait_for_window 20 --all --onlyvisible --pid "$app_pid" --name '^Unsaved changes$')
[ -n "$question" ] || fail "Cancel with a changed value did not ask to save it"
click_widget "window=Unsaved changes" text=No
wait_dialog_closed
cmp -s "$profile/basic.ini" "$scratch/before-cancel.ini" ||
	fail "Cancel changed basic.ini: $(diff "$scratch/before-cancel.ini" "$profile/basic.ini")"
[ "$(cat "$logs"/*.txt | grep -c 'Settings changed')" -eq 1 ] || fail "Cancel logged a settings change"

# ---- Output (simple): recording format and video bitrate for the next recording ----

open_settings Output
type_into 1000 window=Settings name=simpleOutputVBitrate
# The format list opens on a click; typing an entry's start selects it.
click_widget window=Settings name=simpleOutRecFormat
sleep 0.5
xdotool type --delay 50 "MPEG-4"
xdotool key Return
sleep 0.3
settings_ok
wait_dialog_closed
[ "$(ini_value SimpleOutput RecFormat2)" = mp4 ] || fail "RecFormat2 is '$(ini_value SimpleOutput RecFormat2)'"
[ "$(ini_value SimpleOutput VBitrate)" = 1000 ] || fail "VBitrate is '$(ini_value SimpleOutput VBitrate)'"

# ---- Hotkeys: a key bound in the filtered list is stored and then starts the recording ----

open_settings Hotkeys
type_into "Start Recording" window=Settings name=hotkeyFilterSearch
sleep 0.5
# The only row left; its key field takes the next key press as the binding.
click_widget window=Settings in=hotkeyScrollArea class=ZOZHotkeyEdit
sleep 0.3
xdotool key F9
sleep 0.3
# OK with the mouse: the hotkey field would take Return as a binding.
settings_ok
wait_dialog_closed
binding=$(ini_value Hotkeys ZOZBasic.StartRecording)
[ "$binding" = '{"bindings":[{"key":"ZOZ_KEY_F9"}]}' ] || fail "the Start Recording binding is stored as '$binding'"
wait_for_log "Settings changed (hotkeys)" 100 || fail "the dialog logged no hotkey change"

focus_studio
sleep 0.3
xdotool key F9
wait_for_log "==== Recording Start" 300 || fail "the bound key did not start the recording"
sleep 5
controls_button recordButton
wait_for_log "==== Recording Stop" 300 || fail "the recording did not stop"

set -- "$recordings"/*
[ $# -eq 1 ] && [ -s "$1" ] || fail "expected one recording, found: $*"
case $1 in *.mp4) ;; *) fail "the recording is not an .mp4: $1" ;; esac
format=$(probe "$1" format=format_name)
case $format in *mp4*) ;; *) fail "the recording's container is '$format'" ;; esac
video=$(ffprobe -v error -select_streams v:0 -show_entries stream=codec_name,width,height,r_frame_rate,bit_rate \
	-of csv=p=0 "$1")
echo "recording: $video"
case $video in h264,640,360,60/1,*) ;; *) fail "the recording's video is '$video'" ;; esac
rate=${video##*,}
echo "$rate" | awk '{ exit !($1 > 500000 && $1 < 1500000) }' ||
	fail "the recording's video bitrate is '$rate' (1000 kbps set)"

close_studio
echo "PASS"
exit 0
