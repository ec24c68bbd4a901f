# Shared by the window tests that run the studio under Xvfb (sourced, not run): a scratch configuration, an X server
# of a given screen size, the studio started on it and closed through its close button.
# Callers set `bin` (the tavixlive executable) before calling start_studio.

for tool in Xvfb xdotool import convert; do
	command -v "$tool" >/dev/null 2>&1 || { echo "SKIP: $tool is not installed"; exit 77; }
done

scratch=$(mktemp -d)
xvfb_pid=""
app_pid=""
window=""
cleanup() {
	[ -n "$app_pid" ] && kill "$app_pid" 2>/dev/null
	[ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null
	wait 2>/dev/null
	rm -rf "$scratch"
}
trap cleanup EXIT

export XDG_CONFIG_HOME="$scratch/config"
export XDG_RUNTIME_DIR="$scratch/runtime"
mkdir -p "$XDG_CONFIG_HOME/tavixlive" "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
profile="$XDG_CONFIG_HOME/tavixlive/basic/profiles/Untitled"
collections="$XDG_CONFIG_HOME/tavixlive/basic/scenes"
logs="$XDG_CONFIG_HOME/tavixlive/logs"
mkdir -p "$profile" "$collections"
unset QT_QPA_PLATFORM

fail() {
	echo "FAIL: $*"
	tail -n 30 "$logs"/*.txt 2>/dev/null || cat "$scratch/app.log" 2>/dev/null
	exit 1
}

# Starts an X server with one screen of $1 (WxH); the server picks a free display number itself.
start_xvfb() {
	Xvfb -displayfd 3 -screen 0 "${1}x24" -nolisten tcp 3>"$scratch/display" >"$scratch/xvfb.log" 2>&1 &
	xvfb_pid=$!
	i=0
	until [ -s "$scratch/display" ]; do
		i=$((i + 1))
		[ $i -gt 100 ] && fail "Xvfb did not start"
		sleep 0.1
	done
	export DISPLAY=":$(head -n 1 "$scratch/display")"
	i=0
	until xdotool getmouselocation >/dev/null 2>&1; do
		i=$((i + 1))
		[ $i -gt 100 ] && fail "Xvfb did not answer"
		sleep 0.1
	done
}

# Starts the studio with the arguments given and waits for its window and the end of its start-up.
start_studio() {
	"$bin" --multi --disable-updater "$@" >"$scratch/app.log" 2>&1 &
	app_pid=$!
	# The frame by its title: the studio's native child windows belong to the same process.
	window=$(timeout 60 xdotool search --sync --all --onlyvisible --pid "$app_pid" --name '^TavixLive$' 2>/dev/null |
		head -n 1)
	[ -n "$window" ] || fail "the main window did not appear"
	wait_for_log "Startup complete" || fail "the start-up did not complete"
}

# Waits up to 30 s for a log line matching $1 (a grep pattern).
wait_for_log() {
	i=0
	until grep -q "$1" "$logs"/*.txt 2>/dev/null; do
		i=$((i + 1))
		[ $i -gt 300 ] && return 1
		sleep 0.1
	done
}

# Sets WX, WY, WW, WH to the studio window's geometry on the screen.
window_geometry() {
	eval "$(xdotool getwindowgeometry --shell "$window")"
	WX=$X WY=$Y WW=$WIDTH WH=$HEIGHT
}

# The hex colour (rrggbb) of the screen pixel at $1,$2.
pixel_at() {
	import -window root -crop "1x1+$1+$2" -depth 8 txt:- 2>/dev/null | sed -n 's/.*#\([0-9A-Fa-f]\{6\}\).*/\1/p' | head -n 1
}

# Closes the studio through the frame's close button and checks that it exits cleanly.
close_studio() {
	window_geometry
	xdotool mousemove --window "$window" $((WW - 22)) 18 click 1
	i=0
	while kill -0 "$app_pid" 2>/dev/null; do
		i=$((i + 1))
		[ $i -gt 300 ] && fail "the studio did not close"
		sleep 0.1
	done
	wait "$app_pid"
	status=$?
	app_pid=""
	[ "$status" -eq 0 ] || fail "the studio exited with $status"
}
