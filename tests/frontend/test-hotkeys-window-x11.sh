#!/bin/sh
# Starts the studio under Xvfb with a profile whose basic.ini binds F9 to "enable studio mode", presses F9 with
# xdotool and waits for the hotkey's log line. Exits 77 (skipped) when Xvfb or xdotool is missing.
# Usage: test-hotkeys-window-x11.sh <tavixlive executable>
set -u

bin=$1
command -v Xvfb >/dev/null 2>&1 || { echo "Xvfb missing: skipped"; exit 77; }
command -v xdotool >/dev/null 2>&1 || { echo "xdotool missing: skipped"; exit 77; }

scratch=$(mktemp -d)
xvfb_pid=""
app_pid=""
cleanup() {
	[ -n "$app_pid" ] && kill "$app_pid" 2>/dev/null
	[ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null
	wait 2>/dev/null
	rm -rf "$scratch"
}
trap cleanup EXIT

export XDG_CONFIG_HOME="$scratch/config"
export XDG_RUNTIME_DIR="$scratch/runtime"
mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
profile="$XDG_CONFIG_HOME/tavixlive/basic/profiles/Untitled"
mkdir -p "$profile"
cat >"$profile/basic.ini" <<'INI'
[General]
Name=Untitled

[Hotkeys]
ZOZBasic.EnablePreviewProgram={"bindings":[{"key":"ZOZ_KEY_F9"}]}
INI

# The server picks a free display number itself and writes it out: two tests starting at once cannot take the same.
Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp 3>"$scratch/display" >"$scratch/xvfb.log" 2>&1 &
xvfb_pid=$!
i=0
until [ -s "$scratch/display" ]; do
	i=$((i + 1))
	[ $i -gt 100 ] && { echo "Xvfb did not start"; exit 1; }
	sleep 0.1
done
export DISPLAY=":$(head -n 1 "$scratch/display")"
unset QT_QPA_PLATFORM
i=0
until xdotool getmouselocation >/dev/null 2>&1; do
	i=$((i + 1))
	[ $i -gt 100 ] && { echo "Xvfb did not start"; exit 1; }
	sleep 0.1
done

"$bin" --multi --disable-updater >"$scratch/app.log" 2>&1 &
app_pid=$!

# The frame by its title: the studio's native child windows belong to the same process.
window=$(timeout 60 xdotool search --sync --all --onlyvisible --pid "$app_pid" --name '^TavixLive$' 2>/dev/null |
	head -n 1)
if [ -z "$window" ]; then
	echo "the main window did not appear"
	cat "$scratch/app.log"
	exit 1
fi

logs="$XDG_CONFIG_HOME/tavixlive/logs"
i=0
while :; do
	# With no window manager, Qt takes keyboard input only once the window has been clicked.
	xdotool mousemove 640 400 click 1 >/dev/null 2>&1
	xdotool key F9 >/dev/null 2>&1
	if grep -q "Enabling preview program due to hotkey" "$logs"/*.txt 2>/dev/null; then
		break
	fi
	i=$((i + 1))
	if [ $i -gt 120 ]; then
		echo "F9 did not trigger the studio-mode hotkey"
		tail -n 40 "$logs"/*.txt 2>/dev/null || cat "$scratch/app.log"
		exit 1
	fi
	sleep 0.25
done

echo "hotkey triggered"
# Close through the frame's close button (top right of its title bar).
eval "$(xdotool getwindowgeometry --shell "$window")"
xdotool mousemove --window "$window" $((WIDTH - 18)) 16 click 1
i=0
while kill -0 "$app_pid" 2>/dev/null; do
	i=$((i + 1))
	[ $i -gt 300 ] && { echo "the studio did not close"; exit 1; }
	sleep 0.1
done
wait "$app_pid"
status=$?
app_pid=""
[ "$status" -eq 0 ] || { echo "the studio exited with $status"; exit 1; }
exit 0
