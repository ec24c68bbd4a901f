#!/bin/sh
# Edits the preview of the real studio with the X server's mouse and keys: a drag moves an item, a handle drag resizes
# it, arrow keys nudge it (one undo step per burst), a drag near the canvas edge snaps to it, a rubber band selects and
# undo restores. The preview runs at zoom 1.0 (canvas pixels are screen pixels); the item is found on screen by its
# colour and the transforms saved at exit are compared with the start.
# Usage: preview-editing-x11.sh <tavixlive executable> [screenshot of the selected item]
set -u
bin=$1
shot=${2:-}
. "$(dirname "$0")/../window/x11-session.sh"
require_tools python3

cat >"$profile/basic.ini" <<'INI'
[General]
Name=Untitled

[Video]
BaseCX=480
BaseCY=270
OutputCX=480
OutputCY=270
INI

# A blue 160x80 block at (120, 80) on a 480x270 canvas, shown at zoom 1.0. Colours are 0xAABBGGRR.
write_collection() {
	cat >"$collections/Edit.json" <<'JSON'
{
    "name": "Edit",
    "current_scene": "Main",
    "current_program_scene": "Main",
    "scene_order": [{"name": "Main"}],
    "scaling_enabled": true,
    "scaling_level": 0,
    "scaling_off_x": 0.0,
    "scaling_off_y": 0.0,
    "sources": [
        {"name": "Main", "id": "scene", "settings": {"id_counter": 1, "items": [
            {"name": "Block", "id": 1, "visible": true, "pos": {"x": 120.0, "y": 80.0},
             "scale": {"x": 1.0, "y": 1.0}, "alignment": 5}]}},
        {"name": "Block", "id": "color_source", "settings": {"color": 4294901760, "width": 160, "height": 80}}
    ]
}
JSON
}

# "x y scale_x scale_y" of the block as saved in the collection file.
saved_transform() {
	python3 - "$collections/Edit.json" <<'PY'
import json, sys
data = json.load(open(sys.argv[1]))
for source in data["sources"]:
    if source["name"] == "Main":
        item = source["settings"]["items"][0]
        print(item["pos"]["x"], item["pos"]["y"], item["scale"]["x"], item["scale"]["y"])
PY
}

# Reads the screen inside the region "RX0 RY0 RX1 RY1" (the whole screen until the canvas is known): BX BY BW BH =
# the block's blue box, RED = the number of pure red (selection frame) pixels.
REGION="0 0 100000 100000"
look() {
	import -window root -depth 8 "$scratch/screen.ppm" 2>/dev/null
	eval "$(python3 - "$scratch/screen.ppm" $REGION <<'PY'
import sys
data = open(sys.argv[1], "rb").read()
x0, y0, x1, y1 = (int(v) for v in sys.argv[2:6])
parts = data.split(maxsplit=4)
w, h = int(parts[1]), int(parts[2])
pixels = parts[4][-w * h * 3:]
xs, ys, red = [], [], 0
for y in range(max(y0, 0), min(y1, h)):
    row = pixels[y * w * 3:(y + 1) * w * 3]
    for x in range(max(x0, 0), min(x1, w)):
        r, g, b = row[3 * x], row[3 * x + 1], row[3 * x + 2]
        if r < 20 and g < 20 and b > 235:
            xs.append(x); ys.append(y)
        elif r > 235 and g < 20 and b < 20:
            red += 1
if xs:
    print("BX=%d BY=%d BW=%d BH=%d RED=%d" % (min(xs), min(ys), max(xs) - min(xs) + 1, max(ys) - min(ys) + 1, red))
else:
    print("BX=-1 BY=-1 BW=0 BH=0 RED=%d" % red)
PY
)"
}

# Waits until the block's box satisfies the shell condition $1 (on BX BY BW BH RED).
wait_look() {
	i=0
	while :; do
		look
		eval "$1" && return 0
		i=$((i + 1))
		[ $i -gt 50 ] && fail "$2 (box $BX,$BY ${BW}x$BH, canvas at $OX,$OY, $RED red pixels)"
		sleep 0.2
	done
}

# A left-button drag in steps from screen ($1,$2) to ($3,$4).
drag() {
	xdotool mousemove "$1" "$2" mousedown 1
	sleep 0.1
	for step in 1 2 3 4 5 6 7 8; do
		xdotool mousemove $(($1 + ($3 - $1) * step / 8)) $(($2 + ($4 - $2) * step / 8))
		sleep 0.05
	done
	sleep 0.1
	xdotool mouseup 1
	sleep 0.3
}

# Whether the number $1 is within 0.02 of $2.
near() {
	python3 -c "import sys; sys.exit(0 if abs(float('$1') - $2) < 0.02 else 1)"
}

close_and_read() {
	close_studio
	set -- $(saved_transform)
	SX=$1 SY=$2 SCX=$3 SCY=$4
}

# Starts the studio on the collection and finds the canvas on screen (OX, OY) by the block at its start position.
start_on_canvas() {
	start_studio --collection Edit
	# Room for the whole canvas at zoom 1.0 beside the broadcast and chat panels.
	xdotool windowmove "$window" 0 0 windowsize "$window" 1900 1000
	REGION="0 0 100000 100000"
	wait_look '[ "$BW" -eq 160 ] && [ "$BH" -eq 80 ]' "the block is not shown at zoom 1.0"
	# The panels the sign-in brings lay the window out again after it, later on a busy machine, and move the
	# preview. The canvas is taken where the block stays for a second.
	i=0
	while :; do
		last="$BX $BY"
		sleep 1
		wait_look '[ "$BW" -eq 160 ] && [ "$BH" -eq 80 ]' "the block is not shown at zoom 1.0"
		[ "$last" = "$BX $BY" ] && break
		i=$((i + 1))
		[ $i -gt 10 ] && fail "the block did not stay in one place"
	done
	OX=$((BX - 120)) OY=$((BY - 80))
	# From now on only the canvas and a margin for the handles count.
	REGION="$((OX - 50)) $((OY - 50)) $((OX + 530)) $((OY + 320))"
}

OX=0 OY=0
start_xvfb 1920x1080
write_collection

# ---- run 1: click, drag, handle drag, nudging ----
start_on_canvas

# A click selects the block: its red frame appears.
xdotool mousemove $((OX + 200)) $((OY + 120)) click 1
wait_look '[ "$RED" -gt 300 ]' "a click did not draw the selection frame"
[ -n "$shot" ] && import -window root "$shot"

# A drag moves it by 60 right and 30 down.
drag $((OX + 200)) $((OY + 120)) $((OX + 260)) $((OY + 150))
# (The selection frame covers the block's outer two pixels: the blue box of a selected block is 2 pixels in.)
wait_look '[ "$BX" -eq $((OX + 182)) ] && [ "$BY" -eq $((OY + 112)) ]' "the drag did not move the block"

# The bottom-right handle dragged 80 right: the block grows to 240x120, keeping its aspect.
drag $((OX + 340)) $((OY + 190)) $((OX + 420)) $((OY + 190))
wait_look '[ "$BW" -ge 234 ] && [ "$BW" -le 238 ] && [ "$BH" -ge 114 ] && [ "$BH" -le 118 ]' \
	"the handle drag did not resize the block"

# Five presses of Right and Shift+Down: 5 right and 10 down.
for i in 1 2 3 4 5; do xdotool key Right; sleep 0.05; done
xdotool key shift+Down
wait_look '[ "$BX" -eq $((OX + 187)) ] && [ "$BY" -eq $((OY + 122)) ]' "the arrow keys did not nudge the block"
# The burst is one undo step once the keys rest: Ctrl+Z takes back all six presses at once.
sleep 1.5
xdotool key ctrl+z
wait_look '[ "$BX" -eq $((OX + 182)) ] && [ "$BY" -eq $((OY + 112)) ]' "one undo did not take back the nudge burst"
xdotool key ctrl+y
wait_look '[ "$BX" -eq $((OX + 187)) ]' "redo did not repeat the nudge burst"

close_and_read
near "$SX" 185 && near "$SY" 120 || fail "saved position $SX,$SY, expected 185,120 (started at 120,80)"
near "$SCX" 1.5 && near "$SCY" 1.5 ||
	fail "saved scale $SCX x $SCY, expected 1.5 (started at 1.0)"
echo "run 1: position 120,80 -> $SX,$SY, scale 1.0 -> $SCX x $SCY"

# ---- run 2: snapping, rubber band, undo ----
write_collection
start_on_canvas

# Dragged so that its left edge lands 6 pixels from the canvas edge: it snaps to the edge.
drag $((OX + 200)) $((OY + 120)) $((OX + 86)) $((OY + 120))
wait_look '[ "$BX" -eq $((OX + 2)) ]' "the block did not snap to the canvas edge"

# A click on empty canvas deselects; a rubber band from empty canvas around part of the block selects it.
xdotool mousemove $((OX + 400)) $((OY + 250)) click 1
wait_look '[ "$RED" -lt 50 ]' "a click on empty canvas did not deselect"
drag $((OX + 400)) $((OY + 250)) $((OX + 100)) $((OY + 100))
wait_look '[ "$RED" -gt 300 ]' "the rubber band did not select the block"

# Undo takes back the snapped move.
xdotool key ctrl+z
wait_look '[ "$BX" -eq $((OX + 122)) ] && [ "$BY" -eq $((OY + 82)) ]' "undo did not restore the position"

close_and_read
near "$SX" 120 && near "$SY" 80 || fail "saved position $SX,$SY after undo, expected 120,80"
echo "PASS: drag, handle resize, nudge burst with one undo step, edge snapping, rubber band and undo"
exit 0
