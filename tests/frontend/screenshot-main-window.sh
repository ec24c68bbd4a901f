#!/bin/sh
# Starts the studio under Xvfb on a configuration whose user.ini holds nothing but the first-run mark (no global.ini:
# the start must not stop on an error box, and the set-up wizard of a first run stays out of the picture), waits for
# its window, takes a screenshot, checks that it is not blank and closes the program through its close button.
# Usage: screenshot-main-window.sh <build dir> [png]
set -u
build=${1:?build directory}
shot=${2:-/tmp/tavix-main-window.png}
bin="$build/bin/tavixlive"
. "$(dirname "$0")/../common/studio-x11.sh"
require_tools Xvfb xdotool import convert
[ -x "$bin" ] || fail "$bin is missing"

start_xvfb 1600x1000
printf '[General]\nFirstRun=true\n' >"$base/user.ini"
# The start-up's version check needs the service: without an answer the program would end by itself.
standin_available || { echo "SKIP: the service stand-in cannot run (node or its packages missing)"; exit 77; }
start_standin >/dev/null || fail "the service stand-in did not start"
write_standin_service_ini "$base/tavix.ini"

(cd "$build/bin" && exec "$bin" --multi) >"$scratch/app.log" 2>&1 &
app_pid=$!
window=$(wait_for_window 60 --all --onlyvisible --pid "$app_pid" --name '^TavixLive$')
[ -n "$window" ] || fail "the main window did not appear: $(cat "$scratch/app.log")"

# Give the preview a few frames, then photograph the whole screen.
sleep 2
import -window root "$shot"
colours=$(convert "$shot" -format '%k' info:)
echo "screenshot $shot has $colours colours"
[ "${colours:-0}" -ge 8 ] || fail "the screenshot is blank"

# Through the frame's close button; the studio asks before it quits.
close_studio
echo "PASS: the main window shows and closes"
