#!/bin/sh
# Closing the studio while it records (and streams): the outputs are stopped the way Stop stops them before the
# studio goes, so the recording is finished with the duration that was recorded and the stream ends at the server.
#   exit     mkv, recording and streaming to a local nginx: Exit answered No keeps everything running; Exit
#            answered Yes asks no second time and the program ends with 0.
#   button   mp4: the frame's close button answered Yes.
#   sigterm  fragmented mp4 (advanced mode), after a scene switch: SIGTERM closes without asking (a SIGHUP right
#            after it does no harm), saves the scene collection and the configuration and ends with 0.
# Usage: close-while-active.sh <tavixlive executable> exit|button|sigterm   (77: a tool is missing)
set -u

bin=$1
mode=$2
fail_tag=$mode
. "$(dirname "$0")/../common/studio-x11.sh"
require_tools Xvfb xdotool ffprobe

# ---- configuration: one profile and one scene collection with two scenes ----

profile="$base/basic/profiles/Close"
scenes="$base/basic/scenes"
recordings="$scratch/recordings"
mkdir -p "$profile" "$scenes" "$recordings"
write_studio_config Close

case $mode in
exit)
	output="[Output]
Mode=Simple

[SimpleOutput]
FilePath=$recordings
RecFormat2=mkv
Preset=ultrafast
VBitrate=800"
	extension=mkv
	;;
button)
	output="[Output]
Mode=Simple

[SimpleOutput]
FilePath=$recordings
RecFormat2=mp4
Preset=ultrafast
VBitrate=800"
	extension=mp4
	;;
sigterm)
	output="[Output]
Mode=Advanced

[AdvOut]
RecType=Standard
RecFilePath=$recordings
RecFormat2=fragmented_mp4
RecEncoder=none
Encoder=zoz_x264"
	extension=mp4
	;;
*)
	echo "unknown case $mode"
	exit 2
	;;
esac

cat >"$profile/basic.ini" <<INI
[General]
Name=Close

$output

[Video]
BaseCX=320
BaseCY=240
OutputCX=320
OutputCY=240
FPSType=0
FPSCommon=30
AutoRemux=false
INI

# Scene B carries a selection hotkey (F9): switching to it is an edit that only the close sequence saves.
cat >"$scenes/Close.json" <<'JSON'
{
    "name": "Close",
    "current_scene": "Scene A",
    "current_program_scene": "Scene A",
    "scene_order": [{"name": "Scene A"}, {"name": "Scene B"}],
    "transitions": [],
    "quick_transitions": [],
    "saved_projectors": [],
    "sources": [
        {"name": "Scene A", "uuid": "7c0d5a52-5c2e-4f43-9a51-00000000000a", "id": "scene",
         "settings": {"id_counter": 1, "items": [
             {"name": "Orange", "id": 1, "visible": true, "locked": false, "rot": 0.0,
              "pos": {"x": 0.0, "y": 0.0}, "scale": {"x": 1.0, "y": 1.0}, "alignment": 5,
              "bounds_type": 0, "bounds_align": 0, "bounds": {"x": 0.0, "y": 0.0}}]}},
        {"name": "Scene B", "uuid": "7c0d5a52-5c2e-4f43-9a51-00000000000b", "id": "scene",
         "settings": {"id_counter": 0, "items": []},
         "hotkeys": {"ZOZBasic.SelectScene": [{"key": "ZOZ_KEY_F9"}]}},
        {"name": "Orange", "uuid": "7c0d5a52-5c2e-4f43-9a51-00000000000c", "id": "color_source",
         "settings": {"color": 4279263456, "width": 320, "height": 240}}
    ]
}
JSON

# ---- the stream's peer: nginx with its RTMP module recording what it receives ----

streaming=no
if [ "$mode" = exit ] && have_nginx_rtmp && command -v python3 >/dev/null 2>&1; then
	streaming=yes
	start_ingest closing
elif [ "$mode" = exit ]; then
	echo "nginx with its RTMP module (or python3) is missing: the stream part is skipped"
fi

start_xvfb 1280x800

# ---- helpers ----

# Seconds since midnight of the first log line matching $1.
line_time() {
	grep -h "$1" "$logs"/*.txt | head -n 1 | awk -F'[:. ]' '{ printf "%.3f\n", $1 * 3600 + $2 * 60 + $3 + $4 / 1000 }'
}

# Waits up to 60 s for the program to end; fails when an "Exit?" question shows up meanwhile (once answered, or on
# a signal, it must not be asked).
wait_for_exit() {
	i=0
	while kill -0 "$app_pid" 2>/dev/null; do
		if xdotool search --onlyvisible --name '^Exit\?$' >/dev/null 2>&1; then
			fail "the exit question was asked again while closing"
		fi
		i=$((i + 1))
		[ $i -gt 600 ] && fail "the studio did not exit"
		sleep 0.1
	done
	wait_for_studio_exit 0
}

# Answers the "Exit?" question with a click on its button $1 (Yes or No).
answer_exit_question() {
	box=$(wait_for_window 20 --onlyvisible --name '^Exit\?$')
	[ -n "$box" ] || fail "the exit question did not appear"
	click_widget "window=Exit?" "text=$1"
	i=0
	while xdotool search --onlyvisible --name '^Exit\?$' 2>/dev/null | grep -qx "$box"; do
		i=$((i + 1))
		[ $i -gt 100 ] && fail "the exit question did not take the answer $1"
		sleep 0.1
	done
}

# Clicks Exit, the last button of the Controls dock.
click_exit() {
	click_widget window=TavixBasic in=controlsDock text=Exit
}

# Checks that $1 is readable and lasts as long as its output ran, within 1 s: from the output's start (between the
# log lines matching $2 and $3: the output starting, its start reported) to the close sequence's start.
check_media() {
	file=$1
	what=$4
	[ -s "$file" ] || fail "no $what was written"
	duration=$(ffprobe -v error -show_entries format=duration -of default=nw=1:nk=1 "$file" 2>"$scratch/ffprobe.err")
	case $duration in
	'' | N/A) fail "$what $file is not readable: $(cat "$scratch/ffprobe.err")" ;;
	esac
	earliest=$(line_time "$2")
	latest=$(line_time "$3")
	stopped=$(line_time "==== Shutting down")
	range=$(echo "$earliest $latest $stopped" | awk '{
		lo = $3 - $2; hi = $3 - $1
		if (lo < 0) lo += 86400
		if (hi < 0) hi += 86400
		printf "%.3f %.3f", lo, hi }')
	echo "$what: $duration s, recorded for $range s"
	echo "$duration $range" | awk '{ exit !($1 >= $2 - 1.0 && $1 <= $3 + 1.0) }' ||
		fail "$what lasts $duration s, but its output ran for $range s"
}

# ---- the run ----

if [ "$streaming" = yes ]; then
	launch_studio --startrecording --startstreaming
else
	launch_studio --startrecording
fi
wait_for_log "==== Recording Start" 300 || fail "the recording did not start"
if [ "$streaming" = yes ]; then
	wait_for_log "==== Streaming Start" 300 || fail "the stream did not start"
fi
sleep 3

case $mode in
exit)
	click_exit
	answer_exit_question No
	sleep 1
	kill -0 "$app_pid" 2>/dev/null || fail "answering No ended the studio"
	grep -q "Shutting down" "$logs"/*.txt && fail "answering No still shut the studio down"
	grep -q "==== Recording Stop" "$logs"/*.txt && fail "answering No stopped the recording"
	sleep 1
	click_exit
	answer_exit_question Yes
	;;
button)
	click_widget window=TavixBasic in=frame_Titlebar name=exitButton
	# The frame asks once; the studio's own exit question does not follow.
	answer_frame_close_question
	;;
sigterm)
	i=0
	until grep -q "witched to scene 'Scene B'" "$logs"/*.txt 2>/dev/null; do
		focus_studio
		xdotool key F9
		sleep 0.3
		i=$((i + 1))
		[ $i -gt 60 ] && fail "F9 did not switch to Scene B"
	done
	# A second signal (a hang-up) while the studio closes changes nothing.
	kill -TERM "$app_pid"
	kill -HUP "$app_pid"
	;;
esac

wait_for_exit
set -- "$recordings"/*."$extension"
[ $# -eq 1 ] || fail "expected one recording, found: $*"
check_media "$1" "(ffmpeg_muxer): starting" "==== Recording Start" "the $extension recording"
grep -q "==== Recording Stop" "$logs"/*.txt || fail "the recording was not stopped before exit"
[ "$(grep -c "==== Shutting down" "$logs"/*.txt)" -eq 1 ] || fail "the close sequence did not run exactly once"

if [ "$streaming" = yes ]; then
	grep -q "(rtmp_output): stopped$" "$logs"/*.txt || fail "the stream did not end cleanly before exit"
	# nginx finishes its recording on a clean stop (SIGQUIT).
	stop_ingest
	check_media "$ingest/closing.flv" "(rtmp_output): starting" "==== Streaming Start" "the stream at the server"
fi

if [ "$mode" = sigterm ]; then
	grep -q '"current_scene": *"Scene B"' "$scenes/Close.json" || fail "the scene switch was not saved"
	grep -q "^LastVersion=" "$base/global.ini" || fail "the global configuration was not saved"
	grep -q "^DockState=" "$base/user.ini" || fail "the user configuration was not saved"
fi
echo "PASS ($mode)"
exit 0
