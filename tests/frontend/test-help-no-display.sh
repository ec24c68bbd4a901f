#!/bin/sh
# "--help" and "-h" print the help text to standard output and end with 0 whatever the display: with none (unset,
# not answering, or only an offscreen one) nothing more happens; with one (Xvfb, when installed with xdotool) the box
# follows and OK ends the program with 0. Usage: test-help-no-display.sh <tavixlive executable>
set -u

bin=$1
. "$(dirname "$0")/../common/studio-x11.sh"

failed=0
check() {
	label=$1
	shift
	"$@" >"$scratch/out" 2>"$scratch/err" </dev/null
	rc=$?
	if [ $rc -ne 0 ]; then
		echo "$label: exit code $rc"
		failed=1
	fi
	if ! grep -q -- "--help, -h: Get list of available commands." "$scratch/out" ||
		! grep -q -- "--disable-missing-files-check:" "$scratch/out"; then
		echo "$label: the help text is not on standard output"
		failed=1
	fi
	if grep -q "crashed" "$scratch/out" "$scratch/err"; then
		echo "$label: reported a crash"
		failed=1
	fi
	[ $failed -eq 0 ] || { cat "$scratch/out" "$scratch/err"; exit 1; }
}

check "no display" env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM timeout 30 "$bin" --help
check "short option" env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM timeout 30 "$bin" --portable -h
check "xcb without DISPLAY" env -u DISPLAY -u WAYLAND_DISPLAY QT_QPA_PLATFORM=xcb timeout 30 "$bin" --help
check "offscreen" env DISPLAY=:0 QT_QPA_PLATFORM=offscreen timeout 30 "$bin" --help
# A display number nothing listens on (what an SSH session with a stale DISPLAY gives).
check "display that does not answer" env -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM DISPLAY=:987 timeout 30 "$bin" --help

if ! command -v Xvfb >/dev/null 2>&1 || ! command -v xdotool >/dev/null 2>&1; then
	echo "Xvfb or xdotool missing: the help box itself not tried"
	exit 0
fi
start_xvfb 1024x768

"$bin" --help >"$scratch/out" 2>"$scratch/err" &
app_pid=$!
window=$(timeout 60 xdotool search --sync --onlyvisible --name "^Help$" 2>/dev/null | head -n 1)
if [ -z "$window" ]; then
	echo "with a display: the help box did not appear"
	cat "$scratch/err"
	exit 1
fi
i=0
while kill -0 "$app_pid" 2>/dev/null; do
	i=$((i + 1))
	[ $i -gt 300 ] && { echo "with a display: Return did not close the help box"; exit 1; }
	# With no window manager, Qt takes keyboard input only once the window has been clicked; OK is the default.
	if [ $((i % 10)) -eq 1 ]; then
		xdotool mousemove --window "$window" 5 5 click 1 >/dev/null 2>&1
		xdotool key Return >/dev/null 2>&1
	fi
	sleep 0.1
done
wait "$app_pid"
rc=$?
app_pid=""
[ $rc -eq 0 ] || { echo "with a display: exit code $rc"; cat "$scratch/err"; exit 1; }
if ! grep -q -- "--help, -h: Get list of available commands." "$scratch/out"; then
	echo "with a display: the help text is not on standard output"
	exit 1
fi
echo "ok"
