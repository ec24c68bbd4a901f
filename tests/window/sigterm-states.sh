#!/bin/sh
# SIGTERM while the studio waits on a window of its own: whatever box, question, dialog or wizard is open (each runs
# a loop of its own), the studio ends within 5 s with 0, and a recording it was making is finished with its duration.
#   closing-box      --startrecording with no service address: the start-up's box "The program will now close."
#                    is open over the frame (closing-box-refused: an address where nothing listens).
#   second-instance  a second start without --multi shows the single-instance box; the signal goes to the second
#                    studio, which ends without touching the first (still recording).
#   settings         the Settings dialog, opened from the Controls dock while recording.
#   wizard           the first run's auto-configuration wizard, open while recording.
#   exit-question    Exit clicked while recording: the "Exit?" question is open.
#   safe-mode        the safe-mode question after an unclean shutdown, before any window of the studio exists:
#                    the start ends there.
# Usage: sigterm-states.sh <tavixlive executable> <case>   (77: a tool is missing; TAVIX_SHOTS: a folder for a
# screenshot of the state the signal comes in)
set -u

bin=$1
mode=$2
fail_tag=$mode
. "$(dirname "$0")/x11-session.sh"
require_tools ffprobe python3

recordings="$scratch/recordings"
mkdir -p "$recordings"
cat >"$profile/basic.ini" <<INI
[General]
Name=Untitled

[Output]
Mode=Simple

[SimpleOutput]
FilePath=$recordings
RecFormat2=mkv
Preset=ultrafast
VBitrate=800

[Video]
BaseCX=320
BaseCY=240
OutputCX=320
OutputCY=240
FPSType=0
FPSCommon=30
AutoRemux=false
INI
write_colour_collection Untitled Orange 320 240 5e1a7c30

start_xvfb 1280x800

# Sends SIGTERM to the studio $1 and waits up to 5 s for it to end; fails unless it ended with 0.
terminate_within_5s() {
	[ -n "${TAVIX_SHOTS:-}" ] && import -window root "$TAVIX_SHOTS/sigterm-$mode.png"
	kill -TERM "$1"
	i=0
	while kill -0 "$1" 2>/dev/null; do
		i=$((i + 1))
		if [ $i -gt 50 ]; then
			[ -n "${TAVIX_KEEP_TEST_FILES:-}" ] && import -window root "$scratch/stuck.png" 2>/dev/null
			fail "the studio did not end within 5 s of SIGTERM"
		fi
		sleep 0.1
	done
	wait "$1"
	status=$?
	[ "$status" -eq 0 ] || fail "the studio ended with $status on SIGTERM"
}

# Checks that the one recording is finished: readable, with a duration of at least a second.
check_recording() {
	set -- "$recordings"/*.mkv
	[ $# -eq 1 ] && [ -s "$1" ] || fail "expected one recording, found: $*"
	duration=$(ffprobe -v error -show_entries format=duration -of default=nw=1:nk=1 "$1" 2>"$scratch/ffprobe.err")
	case $duration in
	'' | N/A) fail "the recording is not finished (no duration): $(cat "$scratch/ffprobe.err")" ;;
	esac
	echo "$duration" | awk '{ exit !($1 >= 1.0) }' || fail "the recording lasts $duration s"
	grep -q "==== Recording Stop" "$logs"/*.txt || fail "the recording was not stopped before exit"
	echo "recording: $duration s"
}

# Waits for the recording to start and run for a moment.
wait_for_recording() {
	wait_for_log "==== Recording Start" 600 || fail "the recording did not start"
	sleep 2
}

# Checks what a close on a signal saves: the configuration, and no exit question on the way.
check_saved() {
	[ "$(grep -c "==== Shutting down" "$logs"/*.txt)" -eq 1 ] || fail "the close sequence did not run exactly once"
	grep -q "^DockState=" "$base/user.ini" || fail "the user configuration was not saved"
	grep -q "^LastVersion=" "$base/global.ini" || fail "the global configuration was not saved"
}

case $mode in
closing-box | closing-box-refused)
	# No service address at all, or one where nothing listens: the start-up closes the program.
	: >"$base/tavix.ini"
	if [ "$mode" = closing-box-refused ]; then
		port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
		cat >"$base/tavix.ini" <<INI
[Service]
ApiUrl=http://127.0.0.1:$port
WebUrl=http://127.0.0.1:$port
StaticUrl=http://127.0.0.1:$port
INI
	fi
	"$bin" --multi --disable-updater --startrecording >"$scratch/app.log" 2>&1 &
	app_pid=$!
	wait_for_recording
	find_widget 60 window=BTMessageBox "text=The program will now close." || fail "the closing box did not show"
	terminate_within_5s "$app_pid"
	app_pid=""
	check_recording
	check_saved
	;;
second-instance)
	launch_studio --startrecording
	first_pid=$app_pid
	wait_for_recording
	# The second start without --multi; its probe socket is its own.
	TAVIX_TEST_PROBE="$scratch/second.sock" "$bin" --disable-updater >"$scratch/second.log" 2>&1 &
	second_pid=$!
	box=$(wait_for_window 60 --all --onlyvisible --pid "$second_pid" --name '^TavixVozo is already running$')
	[ -n "$box" ] || fail "the single-instance box did not show: $(cat "$scratch/second.log")"
	terminate_within_5s "$second_pid"
	kill -0 "$first_pid" 2>/dev/null || fail "the first studio ended with the second"
	grep -q "==== Recording Stop" "$logs"/*.txt && fail "the second start stopped the first one's recording"
	terminate_within_5s "$first_pid"
	app_pid=""
	check_recording
	check_saved
	;;
settings)
	launch_studio --startrecording
	wait_for_recording
	click_widget window=TavixBasic in=controlsDock text=Settings
	find_widget 30 window=ZOZBasicSettings name=listWidget || fail "the Settings dialog did not open"
	terminate_within_5s "$app_pid"
	app_pid=""
	check_recording
	check_saved
	;;
wizard)
	# A first run: the studio opens the auto-configuration wizard over its window.
	sed -i '/^FirstRun=/d' "$base/user.ini"
	launch_studio --startrecording
	wait_for_recording
	[ -n "$(setup_wizard_window "$app_pid" 60)" ] || fail "the wizard did not open"
	terminate_within_5s "$app_pid"
	app_pid=""
	check_recording
	check_saved
	;;
exit-question)
	launch_studio --startrecording
	wait_for_recording
	click_widget window=TavixBasic in=controlsDock text=Exit
	[ -n "$(wait_for_window 20 --onlyvisible --name '^Exit\?$')" ] || fail "the exit question did not show"
	terminate_within_5s "$app_pid"
	app_pid=""
	check_recording
	check_saved
	;;
safe-mode)
	# After an unclean shutdown the start asks about safe mode before any window exists (--multi would skip it).
	: >"$base/safe_mode"
	remember_demo_host
	"$bin" --disable-updater --startrecording >"$scratch/app.log" 2>&1 &
	app_pid=$!
	[ -n "$(wait_for_window 60 --all --onlyvisible --pid "$app_pid" --name '^Safe Mode$')" ] ||
		fail "the safe-mode question did not show: $(cat "$scratch/app.log")"
	terminate_within_5s "$app_pid"
	app_pid=""
	grep -q "Recording Start" "$logs"/*.txt && fail "the start went on after the signal"
	;;
*)
	echo "unknown case $mode"
	exit 2
	;;
esac
echo "PASS ($mode)"
exit 0
