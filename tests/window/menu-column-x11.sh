#!/bin/sh
# The studio's tools reached from the frame's menu column with the menu bar hidden, by mouse on a 1366x768 desktop:
# the "..." button opens beside itself (bottom edges level) a menu with the hidden menu bar's menus; File > Remux
# Recordings, Tools > Auto-Configuration Wizard and Help > Log Files > View Current Log open their windows.
# Usage: menu-column-x11.sh <tavixlive executable>   (77: a tool is missing)
set -u
bin=$1
. "$(dirname "$0")/x11-session.sh"
require_tools python3

# Opens the menu column's menu, then walks the entries whose texts follow (submenus open on a click).
menu_column() {
	click_widget window=TavixBasic name=pushButton_Menu
	find_widget 20 class=QMenu || fail "the menu column's button opened no menu"
	for entry in "$@"; do
		click_widget class=QMenu "text=$entry"
		sleep 0.3
	done
}

# Waits for a window of the studio whose title or class is $1, then closes it with its button $2.
close_window() {
	find_widget 20 "window=$1" "text=$2" || fail "$1 did not open"
	click_widget "window=$1" "text=$2"
	i=0
	until widget_absent "window=$1" "text=$2"; do
		i=$((i + 1))
		[ $i -gt 100 ] && fail "$1 did not close on $2"
		sleep 0.1
	done
}

start_xvfb 1366x768
start_studio
# The frame may still be moved into the screen's area just after it shows: the menu is opened where it stays.
settled=0 last=""
while [ $settled -lt 5 ]; do
	window_geometry
	now="$WX,$WY ${WW}x$WH"
	if [ "$now" = "$last" ]; then settled=$((settled + 1)); else settled=0; last=$now; fi
	sleep 0.2
done
widget_absent name=menubar || fail "the studio's menu bar is shown"

menu_column
menu_left=$X menu_bottom=$((Y + HEIGHT))
for title in File Edit View Profile "Scene Collection" Tools Help; do
	find_widget 5 class=QMenu || fail "the menu closed"
	find_widget 1 class=QMenu "text=$title" || fail "the menu column has no $title menu"
done
find_widget 5 window=TavixBasic name=pushButton_Menu
[ "$menu_left" -eq $((X + WIDTH)) ] && [ "$menu_bottom" -eq $((Y + HEIGHT)) ] ||
	fail "the menu opens at left $menu_left, bottom $menu_bottom; the button's right is $((X + WIDTH)), bottom $((Y + HEIGHT))"
xdotool key Escape
sleep 0.3
xdotool key Escape
i=0
until widget_absent class=QMenu; do
	i=$((i + 1))
	[ $i -gt 50 ] && fail "Escape did not close the menu"
	sleep 0.1
done

menu_column File "Remux Recordings"
close_window "Remux Recordings" Close

menu_column Tools "Auto-Configuration Wizard"
close_window "Auto-Configuration Wizard" Cancel

menu_column Help "Log Files" "View Current Log"
close_window ZOZLogViewer Close

widget_absent name=menubar || fail "the studio's menu bar came back"
close_studio
echo "PASS: the menu column leads to the hidden menus' tools"
exit 0
