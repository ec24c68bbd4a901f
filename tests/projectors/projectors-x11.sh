#!/bin/sh
# Projectors of the running studio under Xvfb: a collection that saved a full-screen multiview and a windowed scene
# projector reopens both; the screen shows the right scenes' colours in them; Escape closes the multiview; on exit the
# collection saves the projector still open, and the next start reopens it.
# Usage: projectors-x11.sh <tavixlive executable> [shots folder]
set -u
bin=$1
shots=${2:-}
. "$(dirname "$0")/../window/x11-session.sh"

cat >"$XDG_CONFIG_HOME/tavixlive/global.ini" <<'INI'
[General]
Pre31Migrated=true
INI
cat >"$XDG_CONFIG_HOME/tavixlive/user.ini" <<'INI'
[General]
Language=en-US
FirstRun=true

[BasicWindow]
SaveProjectors=true
MultiviewDrawNames=false
MultiviewDrawAreas=false
INI

# Colours are 0xAABBGGRR: 4278190335 is opaque red, 4294901760 opaque blue.
cat >"$collections/Projectors.json" <<'JSON'
{
    "name": "Projectors",
    "current_scene": "Red",
    "current_program_scene": "Red",
    "scene_order": [{"name": "Red"}, {"name": "Blue"}],
    "saved_projectors": [
        {"type": 4, "monitor": 0, "geometry": "", "alwaysOnTopOverridden": false},
        {"type": 1, "name": "Blue", "monitor": -1, "geometry": "", "alwaysOnTopOverridden": false}
    ],
    "sources": [
        {"name": "Red", "id": "scene", "settings": {"id_counter": 1, "items": [
            {"name": "Red Fill", "id": 1, "visible": true, "pos": {"x": 0.0, "y": 0.0},
             "scale": {"x": 1.0, "y": 1.0}, "alignment": 5}]}},
        {"name": "Blue", "id": "scene", "settings": {"id_counter": 1, "items": [
            {"name": "Blue Fill", "id": 1, "visible": true, "pos": {"x": 0.0, "y": 0.0},
             "scale": {"x": 1.0, "y": 1.0}, "alignment": 5}]}},
        {"name": "Red Fill", "id": "color_source", "settings": {"color": 4278190335, "width": 3840, "height": 2160}},
        {"name": "Blue Fill", "id": "color_source", "settings": {"color": 4294901760, "width": 3840, "height": 2160}}
    ]
}
JSON

# Waits until the screen pixel at ($1, $2) is $3 (RRGGBB); fails with $4.
expect_pixel() {
	i=0
	while :; do
		got=$(pixel_at "$1" "$2")
		[ "$got" = "$3" ] && return 0
		i=$((i + 1))
		[ $i -gt 100 ] && fail "$4: read $got at $1,$2, expected $3"
		sleep 0.2
	done
}

# Sets PX, PY, PW, PH to the geometry of the visible window titled $1 (a pattern) of the studio.
projector_geometry() {
	id=$(wait_for_window 30 --all --onlyvisible --pid "$app_pid" --name "$1")
	[ -n "$id" ] || fail "no window named $1"
	eval "$(xdotool getwindowgeometry --shell "$id")"
	PX=$X PY=$Y PW=$WIDTH PH=$HEIGHT
	# The studio raises its main window once the collection has loaded: bring the projector to the front.
	xdotool windowraise "$id" >/dev/null 2>&1
}

start_xvfb 1366x768
start_studio --collection Projectors

# The scene window of "Blue" shows blue; it was opened after the multiview, so it is on top.
projector_geometry ' - Blue$'
[ "$PW" -eq 480 ] && [ "$PH" -eq 270 ] || fail "the scene window is ${PW}x${PH}, expected 480x270"
expect_pixel $((PX + PW / 2)) $((PY + PH / 2)) 0000FF "the scene window does not show its scene"
[ -n "$shots" ] && import -window "$id" "$shots/projector.png"

# The full-screen multiview: program (top right) red; scene cells below: Red first, then Blue.
projector_geometry '^Multiview'
[ "$PW" -eq 1366 ] && [ "$PH" -eq 768 ] || fail "the multiview is ${PW}x${PH}, not full screen"
expect_pixel $((1366 * 3 / 4)) $((768 / 4)) FF0000 "the multiview's program cell"
expect_pixel $((1366 / 8)) $((768 * 5 / 8)) FF0000 "the multiview's first scene cell"
expect_pixel $((1366 * 3 / 8)) $((768 * 5 / 8)) 0000FF "the multiview's second scene cell"
expect_pixel $((1366 * 5 / 8)) $((768 * 5 / 8)) 000000 "an empty multiview cell"
[ -n "$shots" ] && import -window root "$shots/multiview.png"

# Escape on the multiview closes it.
multiview=$id
i=0
# The projector's X window is destroyed with it.
while xdotool getwindowname "$multiview" >/dev/null 2>&1; do
	i=$((i + 1))
	[ $i -gt 100 ] && fail "Escape did not close the multiview"
	xdotool windowraise "$multiview" windowfocus "$multiview" mousemove $((1366 * 7 / 8)) $((768 * 7 / 8)) click 1 \
		key Escape >/dev/null 2>&1
	sleep 0.2
done

close_studio
saved=$(python3 -c 'import json,sys; d=json.load(open(sys.argv[1])); print(",".join("%s:%s" % (p["type"], p.get("name","")) for p in d.get("saved_projectors", [])))' "$collections/Projectors.json")
[ "$saved" = "1:Blue" ] || fail "saved projectors after closing the multiview: '$saved'"

# The next start reopens the scene window.
start_studio --collection Projectors
projector_geometry ' - Blue$'
expect_pixel $((PX + PW / 2)) $((PY + PH / 2)) 0000FF "the reopened scene window"
close_studio
echo "PASS: projectors and the multiview show their scenes and come back from the collection"
exit 0
