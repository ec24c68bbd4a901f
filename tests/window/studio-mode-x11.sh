#!/bin/sh
# Studio mode shows the preview scene in the preview view and the program scene in the program view: a collection
# with a red and a blue scene starts on red in studio mode, the blue scene's hotkey makes blue the preview scene, and
# the two views are read back from the screen. Beside the default docks of a 1366x768 screen both views are usable. Usage: studio-mode-x11.sh <tavixlive executable> [screenshot]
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

# The colours at the middle of the preview view (left) and of the program view (right), found by their names.
panes() {
	left=none
	right=none
	find_widget 5 window=TavixBasic name=preview && left=$(pixel_at $((X + WIDTH / 2)) $((Y + HEIGHT / 2)))
	find_widget 5 window=TavixBasic name=programView && right=$(pixel_at $((X + WIDTH / 2)) $((Y + HEIGHT / 2)))
	left=$(echo "$left" | tr a-f A-F)
	right=$(echo "$right" | tr a-f A-F)
}

# Both views show red while preview and program are the same scene. The waits are bounded in time, not in tries: on
# a busy machine one read of the screen can take a second.
deadline=$(($(date +%s) + 90))
while :; do
	panes
	[ "$left" = "FF0000" ] && [ "$right" = "FF0000" ] && break
	[ "$(date +%s)" -ge "$deadline" ] && fail "expected red in both panes, read preview $left program $right"
	sleep 0.2
done

# Beside the default docks of a 1366x768 screen the two views share the studio area: each shows at least a quarter of
# its width or height, the two are as large as each other, and the labels above them are as wide as their views.
find_widget 30 window=TavixBasic in=ZOZBasic name=centralwidget || fail "no studio area"
area_w=$WIDTH area_h=$HEIGHT
find_widget 30 window=TavixBasic name=preview || fail "no preview view"
preview_w=$WIDTH preview_h=$HEIGHT
find_widget 30 window=TavixBasic name=programView || fail "no program view"
program_w=$WIDTH program_h=$HEIGHT
echo "studio area ${area_w}x$area_h, preview ${preview_w}x$preview_h, program ${program_w}x$program_h"
for view in "preview $preview_w $preview_h" "program $program_w $program_h"; do
	set -- $view
	[ $(($2 * 4)) -ge "$area_w" ] || [ $(($3 * 4)) -ge "$area_h" ] ||
		fail "the $1 view is ${2}x$3 in a studio area of ${area_w}x$area_h"
done
[ $((preview_w * 4)) -ge $((program_w * 3)) ] && [ $((program_w * 4)) -ge $((preview_w * 3)) ] ||
	fail "the preview is ${preview_w} wide and the program ${program_w}: they do not share the area"
for label in "previewLabel $preview_w" "programLabel $program_w"; do
	set -- $label
	find_widget 10 window=TavixBasic "name=$1" || fail "no $1"
	[ $((WIDTH + 40)) -ge "$2" ] || fail "$1 is $WIDTH wide over a view $2 wide"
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
	[ "$(date +%s)" -ge "$deadline" ] && fail "expected blue preview and red program, read preview $left program $right"
	sleep 0.2
done
[ -n "$shot" ] && import -window root "$shot"

close_studio
echo "PASS: the preview pane shows the preview scene, the program pane the program scene"
exit 0
