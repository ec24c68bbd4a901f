#!/bin/sh
# The signed-in frame against the screen while the outputs start and stop: on a screen of $2 (WxH, default 1366x768)
# the frame stays inside the screen's available area whatever the Controls dock shows (the replay buffer's row, the
# recording's pause button), and starting or stopping an output or opening the floating Stats dock leaves its size as
# it was; the Stats dock opens inside the screen, off the frame's title bar.
# QT_SCALE_FACTOR from the environment scales the studio (the screen and the frame are then read in device pixels).
# Usage: frame-outputs-x11.sh <tavixlive executable> [WxH] [screenshot folder]   (77: a tool is missing)
set -u
bin=$1
screen_size=${2:-1366x768}
shots=${3:-}
fail_tag=$screen_size
. "$(dirname "$0")/x11-session.sh"
have_nginx_rtmp || { echo "SKIP: nginx with the RTMP module is not installed"; exit 77; }

recordings="$scratch/recordings"
mkdir -p "$recordings"
write_light_stream_profile "FilePath=$recordings
RecFormat2=mkv
RecRB=true
RecRBTime=5"
write_colour_collection Untitled Colour 640 360 5e0c0a11
start_ingest frame
standin_args="--rtmp-url rtmp://127.0.0.1:$port/live"

screen_w=${screen_size%x*}
screen_h=${screen_size#*x}
step=0
start_xvfb "$screen_size"
start_studio
sleep 1

# Prints the minimum size "width height" the X window $1 asks the window manager for (nothing when it asks none).
x_minimum_size() {
	python3 - "$1" 2>/dev/null <<'PY'
import ctypes, sys
from ctypes import c_int, c_long, c_ulong, c_void_p
class SizeHints(ctypes.Structure):
    _fields_ = [("flags", c_long)] + [(n, c_int) for n in (
        "x", "y", "width", "height", "min_width", "min_height", "max_width", "max_height", "width_inc",
        "height_inc", "min_aspect_x", "min_aspect_y", "max_aspect_x", "max_aspect_y", "base_width", "base_height",
        "win_gravity")]
x11 = ctypes.CDLL("libX11.so.6")
x11.XOpenDisplay.restype = c_void_p
x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
x11.XGetWMNormalHints.argtypes = [c_void_p, c_ulong, ctypes.POINTER(SizeHints), ctypes.POINTER(c_long)]
display = x11.XOpenDisplay(None)
hints, supplied = SizeHints(), c_long()
if display and x11.XGetWMNormalHints(display, int(sys.argv[1], 0), ctypes.byref(hints), ctypes.byref(supplied)) \
        and hints.flags & (1 << 4):
    print(hints.min_width, hints.min_height)
PY
}

# Checks the frame after step $1: inside the screen, asking for no more than the screen as its minimum, the docks at
# the right (the Controls and the chat) inside it, and, once a size was taken, of that size.
check_frame() {
	step=$((step + 1))
	sleep 1
	window_geometry
	echo "$1: ${WX},${WY} ${WW}x${WH}"
	[ -n "$shots" ] && import -window root "$shots/$step-$(echo "$1" | tr ' ' '-').png"
	[ "$WX" -ge 0 ] && [ "$WY" -ge 0 ] && [ $((WX + WW)) -le "$screen_w" ] && [ $((WY + WH)) -le "$screen_h" ] ||
		fail "after $1 the frame does not fit the ${screen_size} screen: ${WX},${WY} ${WW}x${WH}"
	set -- "$1" $(x_minimum_size "$window")
	[ $# -eq 3 ] && { [ "$2" -gt "$screen_w" ] || [ "$3" -gt "$screen_h" ]; } &&
		fail "after $1 the frame's minimum size $2x$3 is larger than the screen"
	for dock in controlsDock chatDock; do
		find_widget 10 window=TavixBasic name=$dock || fail "after $1 there is no $dock"
		[ $((X + WIDTH)) -le $((WX + WW)) ] && [ $((Y + HEIGHT)) -le $((WY + WH)) ] ||
			fail "after $1 $dock at $X,$Y ${WIDTH}x$HEIGHT reaches past the frame ${WX},${WY} ${WW}x$WH"
	done
	if [ -z "${size:-}" ]; then
		size="${WW}x${WH}"
	elif [ "${WW}x${WH}" != "$size" ]; then
		fail "after $1 the frame is ${WW}x${WH}, it was $size"
	fi
}

check_frame "sign-in"

# Clicks the Controls button reading $1 and waits for one more log line matching $2 than there was before.
toggle_output() {
	to_before=$(cat "$logs"/*.txt | grep -c "$2")
	click_widget window=TavixBasic in=controlsDock "text=$1"
	i=0
	until [ "$(cat "$logs"/*.txt | grep -c "$2")" -gt "$to_before" ]; do
		i=$((i + 1))
		[ $i -gt 300 ] && fail "'$1' did not lead to '$2'"
		sleep 0.1
	done
	check_frame "$1"
}

toggle_output "Start Replay Buffer" "==== Replay Buffer Start"
toggle_output "Stop Replay Buffer" "==== Replay Buffer Stop"
toggle_output "Start Recording" "==== Recording Start"
toggle_output "Stop Recording" "==== Recording Stop"

# A live: its settings saved once in the broadcast panel (Apply is refused until the panel has filled itself from the
# service), then Start Streaming; a recording and the replay buffer started and stopped while it is on air.
go_live "Frame and outputs" window=TavixBasic in=controlsDock "text=Start Streaming"
check_frame "Start Streaming"
toggle_output "Start Recording" "==== Recording Start"
toggle_output "Stop Recording" "==== Recording Stop"
toggle_output "Start Replay Buffer" "==== Replay Buffer Start"
toggle_output "Stop Replay Buffer" "==== Replay Buffer Stop"
toggle_output "Stop Streaming" "==== Streaming Stop"

# The Stats dock, opened from the docks' entries of the menu column, floats inside the screen and off the frame's
# title bar; the frame keeps its size.
find_widget 10 window=TavixBasic name=frame_Titlebar || fail "no title bar"
title_x=$X title_y=$Y title_w=$WIDTH title_h=$HEIGHT
click_widget window=TavixBasic name=pushButton_Menu
click_widget window=menuColumnMenu text=Stats
find_widget 20 window=statsDock name=statsDock || fail "the Stats dock did not open"
# Waits for the Stats dock to settle off the title bar (a busy machine may take a moment to place it) and checks where
# it stays: inside the screen, off the frame's title bar. $1 says what moved it.
settled_stats_dock() {
	i=0
	while :; do
		sleep 0.5
		find_widget 10 window=statsDock name=statsDock || fail "the Stats dock went away"
		{ [ $((X + WIDTH)) -le "$title_x" ] || [ "$X" -ge $((title_x + title_w)) ] ||
			[ $((Y + HEIGHT)) -le "$title_y" ] || [ "$Y" -ge $((title_y + title_h)) ]; } && break
		i=$((i + 1))
		[ $i -ge 10 ] && break
	done
	echo "Stats dock ($1): $X,$Y ${WIDTH}x$HEIGHT"
	[ "$X" -ge 0 ] && [ "$Y" -ge 0 ] && [ $((X + WIDTH)) -le "$screen_w" ] && [ $((Y + HEIGHT)) -le "$screen_h" ] ||
		fail "the Stats dock at $X,$Y ${WIDTH}x$HEIGHT ($1) reaches past the ${screen_size} screen"
	[ $((X + WIDTH)) -le "$title_x" ] || [ "$X" -ge $((title_x + title_w)) ] || [ $((Y + HEIGHT)) -le "$title_y" ] ||
		[ "$Y" -ge $((title_y + title_h)) ] ||
		fail "the Stats dock at $X,$Y ${WIDTH}x$HEIGHT ($1) covers the title bar at $title_x,$title_y ${title_w}x$title_h"
}
settled_stats_dock "opened"
# The window system moving it over the title bar afterwards, as a busy one does with a new window (no button held,
# so not the user's drag): the studio places it again.
xdotool windowmove "$WINDOW" 0 0
settled_stats_dock "moved to 0,0 by the window system"
check_frame "Stats"
close_studio
echo "PASS ($screen_size): the frame stays ${size} inside the screen while the outputs start and stop"
exit 0
