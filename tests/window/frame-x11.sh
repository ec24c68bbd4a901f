#!/bin/sh
# The frame on a 1366x768 screen: it opens inside the screen, moves by its title, resizes by its border down to
# 1366x768 less a panel, and is where it was left at the next start, the studio inside it where it is laid out.
# Usage: frame-x11.sh <tavixlive executable> [screenshot]
set -u
bin=$1
shot=${2:-}
. "$(dirname "$0")/x11-session.sh"

start_xvfb 1366x768
start_studio
sleep 1
window_geometry
echo "opened at ${WX},${WY} ${WW}x${WH}"
[ "$WX" -ge 0 ] && [ "$WY" -ge 0 ] && [ $((WX + WW)) -le 1366 ] && [ $((WY + WH)) -le 768 ] ||
	fail "the frame does not fit the screen: ${WX},${WY} ${WW}x${WH}"
[ -n "$shot" ] && import -window root "$shot"

# Drags with the left button from $1,$2 to $3,$4 (screen coordinates) in a few steps.
drag() {
	xdotool mousemove "$1" "$2" mousedown 1
	xdotool mousemove $((($1 + $3) / 2)) $((($2 + $4) / 2))
	xdotool mousemove "$3" "$4"
	sleep 0.3
	xdotool mouseup 1
	sleep 0.5
}

# The frame is as wanted ($1 x, $2 y, $3 width, $4 height), waiting a little for it to get there.
expect_geometry() {
	i=0
	while :; do
		window_geometry
		[ "$WX,$WY ${WW}x$WH" = "$1,$2 ${3}x$4" ] && return 0
		i=$((i + 1))
		[ $i -gt 30 ] && fail "expected the frame at $1,$2 ${3}x$4, it is at $WX,$WY ${WW}x$WH"
		sleep 0.1
	done
}

# Moved by its title to the top-left corner, then shrunk by its bottom-right corner (whose last pixel goes where the
# pointer is) to less than 1366x768 minus a panel (the signed-in frame, with its broadcast and chat panels, is at
# least 1310 wide).
drag $((WX + 300)) $((WY + 18)) $((300 + 0)) 18
expect_geometry 0 0 "$WW" "$WH"
drag $((WW - 2)) $((WH - 2)) $((1350 - 1)) $((700 - 1))
expect_geometry 0 0 1350 700
[ -n "$shot" ] && import -window root "${shot%.png}-1350x700.png"

# The left border follows the pointer too; the right one stays.
drag 1 350 31 350
expect_geometry 31 0 1319 700

close_studio

# The next start opens where the frame was left, with the studio's own window where the frame lays it out: a click on
# a button reaches that button (the Controls dock's Settings opens the settings dialog), not what lies 20 pixels
# above it.
start_studio
expect_geometry 31 0 1319 700
find_widget 20 window=TavixBasic class=ZOZBasic || fail "no studio window"
[ "$NATIVE" != 0 ] || fail "the studio window has no window of its own"
set -- $(x_window_rect "$NATIVE")
[ "$1,$2" = "$X,$Y" ] || fail "the studio's window is at $1,$2 on the screen, laid out at $X,$Y"
click_widget window=TavixBasic in=controlsDock name=settingsButton
[ -n "$(wait_for_window 20 --all --onlyvisible --pid "$app_pid" --name '^Settings$')" ] ||
	fail "Settings did not open the settings dialog"
# The dialog may first ask about the service's output sizes.
question="window=Incompatible Resolution/Framerate"
find_widget 3 "$question" text=No && click_widget "$question" text=No
click_widget window=Settings in=buttonBox text=Cancel
close_studio
echo "PASS: the frame fits the screen, moves, resizes and keeps its place"
exit 0
