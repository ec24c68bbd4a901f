#!/bin/bash
# Starts the studio under Xvfb on a configuration whose user.ini holds nothing but the first-run mark (no global.ini:
# the start must not stop on an error box, and the set-up wizard of a first run stays out of the picture), waits for
# its window, takes a screenshot, checks that it is not blank and closes the program through its close button.
# Usage: screenshot-main-window.sh <build dir> [png]
set -u
build=${1:?build directory}
shot=${2:-/tmp/tavix-main-window.png}
program="$build/bin/tavixlive"

for tool in Xvfb xdotool import convert; do
	if ! command -v "$tool" >/dev/null; then
		echo "SKIP: $tool is not installed"
		exit 77
	fi
done
[ -x "$program" ] || { echo "FAIL: $program is missing"; exit 1; }

work=$(mktemp -d)
xvfb_pid=
app_pid=
export TAVIX_STANDIN_DIR="${TAVIX_STANDIN_DIR:-$(cd "$(dirname "$0")/../../service-standin" && pwd)}"
. "$(dirname "$0")/../common/standin.sh"
cleanup() {
	[ -n "$app_pid" ] && kill "$app_pid" 2>/dev/null
	[ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null
	stop_standin
	rm -rf "$work"
}
trap cleanup EXIT

# The server picks a free display number itself and writes it out: two tests starting at once cannot take the same.
Xvfb -displayfd 3 -screen 0 1600x1000x24 -nolisten tcp 3>"$work/display" >"$work/xvfb.log" 2>&1 &
xvfb_pid=$!
for _ in $(seq 1 100); do
	[ -s "$work/display" ] && break
	sleep 0.1
done
[ -s "$work/display" ] || { echo "FAIL: Xvfb did not start"; exit 1; }
export DISPLAY=":$(head -n 1 "$work/display")"
for _ in $(seq 1 100); do
	xdotool getmouselocation >/dev/null 2>&1 && break
	sleep 0.1
done

export XDG_CONFIG_HOME="$work/config"
export XDG_RUNTIME_DIR="$work/runtime"
mkdir -p "$XDG_CONFIG_HOME/tavixlive" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
printf '[General]\nFirstRun=true\n' >"$XDG_CONFIG_HOME/tavixlive/user.ini"
# The start-up's version check needs the service: without an answer the program would end by itself.
standin_available || { echo "SKIP: the service stand-in cannot run (node or its packages missing)"; exit 77; }
start_standin >/dev/null || { echo "FAIL: the service stand-in did not start"; exit 1; }
write_standin_service_ini "$XDG_CONFIG_HOME/tavixlive/tavix.ini"
unset QT_QPA_PLATFORM

(cd "$build/bin" && exec "$program" --multi) >"$work/program.log" 2>&1 &
app_pid=$!

window=$(timeout 60 xdotool search --sync --onlyvisible --name '^TavixLive$' | head -n 1)
if [ -z "$window" ]; then
	echo "FAIL: the main window did not appear; the program's windows:"
	for id in $(xdotool search --onlyvisible --pid "$app_pid" 2>/dev/null); do
		echo "  $(xdotool getwindowname "$id" 2>/dev/null)"
	done
	cat "$work/program.log"
	exit 1
fi

# Give the preview a few frames, then photograph the whole screen.
sleep 2
import -window root "$shot"
colours=$(convert "$shot" -format '%k' info:)
echo "screenshot $shot has $colours colours"
if [ "${colours:-0}" -lt 8 ]; then
	echo "FAIL: the screenshot is blank"
	exit 1
fi

# Close through the frame's close button (top right of its title bar).
eval "$(xdotool getwindowgeometry --shell "$window")"
xdotool mousemove --window "$window" $((WIDTH - 18)) 16 click 1
# The studio asks before it quits: answer yes (the question's default button).
for _ in $(seq 1 100); do
	question=$(xdotool search --onlyvisible --pid "$app_pid" 2>/dev/null | grep -vx "$window" | head -n 1)
	[ -n "$question" ] && break
	sleep 0.1
done
[ -n "$question" ] && xdotool mousemove --window "$question" 20 10 click 1 key Return >/dev/null 2>&1
for _ in $(seq 1 300); do
	kill -0 "$app_pid" 2>/dev/null || break
	sleep 0.1
done
if kill -0 "$app_pid" 2>/dev/null; then
	echo "FAIL: the program did not exit after its window was closed"
	exit 1
fi
wait "$app_pid"
status=$?
app_pid=
if [ "$status" -ne 0 ]; then
	echo "FAIL: the program exited with $status"
	tail -n 30 "$work/program.log"
	exit 1
fi
echo "PASS: main window shown and closed cleanly"
