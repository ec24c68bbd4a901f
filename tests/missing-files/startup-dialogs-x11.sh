#!/bin/sh
# The windows the studio opens at start-up come in front under a window manager, and stay there while the frame
# comes up and signs in: each is the topmost client of the window manager's stacking list and has the focus.
#   missing-files    a collection whose picture's file was renamed away: the Missing Files dialog.
#   wizard           a first run: the auto-configuration wizard.
#   safe-mode        after an unclean shutdown: the safe-mode question, before the main window exists.
#   second-instance  a second start while the studio is on screen: the single-instance box, over the first one.
# Usage: startup-dialogs-x11.sh <tavixlive executable> <case>   (77: a tool is missing)
set -u

bin=$1
mode=$2
fail_tag=$mode
. "$(dirname "$0")/../window/x11-session.sh"
require_tools python3
[ "$(x11_desktop)" = bare ] && { echo "SKIP: the stacking order is the window manager's; this desktop has none"; exit 77; }

pictures="$scratch/pictures"
mkdir -p "$pictures"
start_xvfb 1366x768

case $mode in
missing-files)
	convert -size 64x64 xc:orange "$pictures/logo.png"
	write_one_source_collection Untitled Logo 81f6c3d2 image_source "{\"file\": \"$pictures/logo.png\"}"
	mv "$pictures/logo.png" "$pictures/logo-renamed.png"
	what="Missing Files dialog"
	title='^Missing Files$'
	;;
wizard)
	sed -i '/^FirstRun=/d' "$base/user.ini"
	write_colour_collection Untitled Orange 320 240 4a0c2e91
	what="wizard"
	title='^Auto-Configuration Wizard$'
	;;
safe-mode)
	write_colour_collection Untitled Orange 320 240 4a0c2e92
	# What a run killed on its way leaves behind.
	: >"$base/safe_mode"
	what="safe-mode question"
	title='^Safe Mode$'
	;;
second-instance)
	write_colour_collection Untitled Orange 320 240 4a0c2e93
	what="single-instance box"
	title='^TavixVozo is already running$'
	;;
*)
	echo "unknown case $mode"
	exit 2
	;;
esac

if [ "$mode" = second-instance ]; then
	# The studio already on screen; the second start (without --multi) has a probe of its own.
	launch_studio
	sleep 1
	export TAVIX_TEST_PROBE="$scratch/second.sock"
	first_pid=$app_pid
	trap 'kill -9 "$first_pid" 2>/dev/null; cleanup' EXIT
fi
remember_demo_host
# --multi turns the unclean-shutdown check off; the single-instance lock is in this test's own run-time folder.
multi=--multi
[ "$mode" = safe-mode ] || [ "$mode" = second-instance ] && multi=
"$bin" $multi --disable-updater >"$scratch/app.log" 2>&1 &
app_pid=$!
dialog=$(wait_for_window 60 --all --onlyvisible --pid "$app_pid" --name "$title")
[ -n "$dialog" ] || fail "the $what did not appear: $(cat "$scratch/app.log")"
# The frame comes up and signs in meanwhile (the safe-mode question and the single-instance box hold the start until
# they are answered).
[ "$mode" = safe-mode ] || [ "$mode" = second-instance ] || wait_for_log "Signed in to the service" 300 || fail "the sign-in did not complete"
sleep 1
check_in_front "$dialog" 3 "the $what"
import -window root "$scratch/$mode.png" 2>/dev/null
[ -n "${TAVIX_SHOTS:-}" ] && cp "$scratch/$mode.png" "$TAVIX_SHOTS/"
echo "PASS ($mode): the $what is in front with the focus"
exit 0
