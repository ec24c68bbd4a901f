#!/bin/sh
# Studio mode shows the preview scene on the left and the program scene on the right: a collection with a red and a
# blue scene starts on red in studio mode, the blue scene's hotkey makes blue the preview scene, and the two panes
# are read back from the screen. Usage: studio-mode-x11.sh <tavixlive executable> [screenshot]
set -u
bin=$1
shot=${2:-}
. "$(dirname "$0")/x11-session.sh"

# Colours are 0xAABBGGRR: 4278190335 is opaque red, 4294901760 opaque blue.
cat >"$collections/TwoColours.json" <<'JSON'
{
    "name": "TwoColours",
    "current_scene": "Red",
    "current_program_scene": "Red",
    "scene_order": [{"name": "Red"}, {"name": "Blue"}],
    "sources": [
        {"name": "Red", "id": "scene", "settings": {"id_counter": 1, "items": [
            {"name": "Red Fill", "id": 1, "visible": true, "pos": {"x": 0.0, "y": 0.0},
             "scale": {"x": 1.0, "y": 1.0}, "alignment": 5}]}},
        {"name": "Blue", "id": "scene", "settings": {"id_counter": 1, "items": [
            {"name": "Blue Fill", "id": 1, "visible": true, "pos": {"x": 0.0, "y": 0.0},
             "scale": {"x": 1.0, "y": 1.0}, "alignment": 5}]},
         "hotkeys": {"ZOZBasic.SelectScene": [{"key": "ZOZ_KEY_F6"}]}},
        {"name": "Red Fill", "id": "color_source", "settings": {"color": 4278190335, "width": 3840, "height": 2160}},
        {"name": "Blue Fill", "id": "color_source", "settings": {"color": 4294901760, "width": 3840, "height": 2160}}
    ]
}
JSON

start_xvfb 1366x768
start_studio --collection TwoColours --studio-mode
wait_for_log "Switched to Preview/Program mode" || fail "the studio did not start in studio mode"

# The colours of the left and the right pane: the first and the last pure red or blue pixel along a row of the
# window, from the first of three rows (5/16, 1/3 and 3/8 of its height) that crosses both panes.
panes() {
	window_geometry
	left=none
	right=none
	for part in 4 3 2; do
		row=$((WY + WH * (part + 1) / (part * 4)))
		read -r left right <<EOF_PANES
$(import -window root -crop "${WW}x1+${WX}+${row}" -depth 8 txt:- 2>/dev/null | awk '
	/#FF0000|#0000FF/ { match($0, /#[0-9A-F][0-9A-F][0-9A-F][0-9A-F][0-9A-F][0-9A-F]/); c = substr($0, RSTART + 1, 6);
		x = $1 + 0; if (first == "") first = c; if (runs == 0 || x != lx + 1) runs++; last = c; lx = x }
	END { if (runs >= 2) print first, last; else print "none", "none" }')
EOF_PANES
		[ "$left" != none ] && break
	done
}

# Both panes show red while preview and program are the same scene. The waits are bounded in time, not in tries: on
# a busy machine one read of the screen can take a second.
deadline=$(($(date +%s) + 90))
while :; do
	panes
	[ "$left" = "FF0000" ] && [ "$right" = "FF0000" ] && break
	[ "$(date +%s)" -ge "$deadline" ] && fail "expected red in both panes, read left $left right $right"
	sleep 0.2
done

# The scene hotkey, sent once the studio has the keyboard.
i=0
until grep -q "to scene 'Blue'" "$logs"/*.txt 2>/dev/null; do
	focus_studio
	xdotool key F6 >/dev/null 2>&1
	i=$((i + 1))
	[ $i -gt 60 ] && fail "the scene hotkey did not make Blue the preview scene"
	sleep 0.25
done

deadline=$(($(date +%s) + 90))
while :; do
	panes
	[ "$left" = "0000FF" ] && [ "$right" = "FF0000" ] && break
	[ "$(date +%s)" -ge "$deadline" ] && fail "expected blue preview and red program, read left $left right $right"
	sleep 0.2
done
[ -n "$shot" ] && import -window root "$shot"

close_studio
echo "PASS: the preview pane shows the preview scene, the program pane the program scene"
exit 0
