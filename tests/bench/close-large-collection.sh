#!/bin/bash
# Starts the studio under Xvfb on a generated scene collection of many colour-box items (enough to make the render
# thread run late), measures how quickly the UI thread answers while it renders and how long closing takes once the
# window is up. Prints one line per run and min/median/max over the runs, with the load average.
#   tests/bench/close-large-collection.sh [BUILD_DIR] [ITEMS] [RUNS] [ITEM_SIZE]
# ITEMS (default 3000) items of ITEM_SIZE x ITEM_SIZE/2 pixels (default 160) are spread over one 1920x1080 scene;
# responsiveness is the time from resizing the main window until its content window follows (the
# relayout runs on the UI thread); closing is the time from a click on the close button until the process ended.
set -u

build=$(cd "${1:-build}" && pwd)
items=${2:-3000}
runs=${3:-3}
size=${4:-160}
program="$build/bin/tavixlive"

for tool in Xvfb xdotool xwininfo python3; do
	command -v "$tool" >/dev/null || { echo "SKIP: $tool is not installed"; exit 77; }
done
[ -x "$program" ] || { echo "missing $program" >&2; exit 2; }

work=$(mktemp -d)
xvfb_pid=
app_pid=
cleanup() {
	[ -n "$app_pid" ] && kill -9 "$app_pid" 2>/dev/null
	[ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null
	wait 2>/dev/null
	rm -rf "$work"
}
trap cleanup EXIT

now_ms() { date +%s%3N; }

# One scene "Main" holding ITEMS colour boxes, each its own source, laid out in a grid that wraps over the canvas.
write_collection() {
	python3 - "$1" "$items" "$size" <<'EOF'
import json, sys
path, count, size = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
cx, cy = size, max(1, size // 2)
sources, items = [], []
for i in range(count):
    name = "Box %d" % i
    sources.append({"name": name, "uuid": "00000000-0000-4000-8000-%012d" % (i + 2), "id": "color_source",
                    "settings": {"color": 0xFF000000 | (i * 2654435761 & 0xFFFFFF), "width": cx, "height": cy}})
    x = (i * 37) % (1920 - cx)
    y = (i * 53) % (1080 - cy)
    items.append({"name": name, "id": i + 1, "visible": True, "locked": False, "rot": 0.0,
                  "pos": {"x": float(x), "y": float(y)}, "scale": {"x": 1.0, "y": 1.0}, "alignment": 5,
                  "bounds_type": 0, "bounds_align": 0, "bounds": {"x": 0.0, "y": 0.0},
                  "crop_left": 0, "crop_top": 0, "crop_right": 0, "crop_bottom": 0})
scene = {"name": "Main", "uuid": "00000000-0000-4000-8000-000000000001", "id": "scene",
         "settings": {"id_counter": count, "items": items}}
collection = {"name": "Untitled", "current_scene": "Main", "current_program_scene": "Main",
              "scene_order": [{"name": "Main"}], "quick_transitions": [], "transitions": [],
              "saved_projectors": [], "groups": [], "sources": [scene] + sources}
with open(path, "w") as f:
    json.dump(collection, f)
EOF
}

Xvfb -displayfd 3 -screen 0 1600x1000x24 -nolisten tcp 3>"$work/display" >"$work/xvfb.log" 2>&1 &
xvfb_pid=$!
for _ in $(seq 1 100); do
	[ -s "$work/display" ] && break
	sleep 0.1
done
[ -s "$work/display" ] || { echo "Xvfb did not start" >&2; exit 1; }
export DISPLAY=":$(head -n 1 "$work/display")"
unset QT_QPA_PLATFORM

# Size of the largest direct child of a window: the main window's content, which the UI thread lays out anew when the
# frame is resized.
content_size() {
	xwininfo -children -id "$1" 2>/dev/null |
		sed -n 's/^ *0x[0-9a-f]* [^:]*: ([^)]*)  *\([0-9]*\)x\([0-9]*\)+.*/\1 \2/p' |
		awk '{ a = $1 * $2; if (a > best) { best = a; s = $1 "x" $2 } } END { print s }'
}

# Milliseconds from a resize of the main window until its content followed (the UI thread relaid it out).
resize_latency() {
	local window=$1 w=$2 h=$3 before after start
	before=$(content_size "$window")
	start=$(now_ms)
	xdotool windowsize "$window" "$w" "$h"
	for _ in $(seq 1 3000); do
		after=$(content_size "$window")
		[ -n "$after" ] && [ "$after" != "$before" ] && { echo $(($(now_ms) - start)); return; }
		sleep 0.005
	done
	echo "timeout"
}

stats() {
	sort -n | awk '{ v[NR] = $1 } END { if (NR) printf "min %s median %s max %s", v[1], v[int((NR + 1) / 2)], v[NR] }'
}

: >"$work/close" >"$work/resp" >"$work/start"
for run in $(seq 1 "$runs"); do
	rm -rf "$work/config" "$work/runtime"
	export XDG_CONFIG_HOME="$work/config"
	export XDG_RUNTIME_DIR="$work/runtime"
	mkdir -p "$XDG_CONFIG_HOME/tavixlive/basic/scenes" "$XDG_RUNTIME_DIR"
	chmod 700 "$XDG_RUNTIME_DIR"
	write_collection "$XDG_CONFIG_HOME/tavixlive/basic/scenes/Untitled.json"

	started=$(now_ms)
	(cd "$build/bin" && exec "$program" --multi --disable-updater) >"$work/program.log" 2>&1 &
	app_pid=$!
	window=$(timeout 300 xdotool search --sync --onlyvisible --name '^TavixLive$' | head -n 1)
	if [ -z "$window" ]; then
		echo "run $run: the main window did not appear" >&2
		tail -n 20 "$work/program.log" >&2
		exit 1
	fi
	shown=$(($(now_ms) - started))
	echo "$shown" >>"$work/start"

	# Let the collection load and the render thread settle into running late.
	sleep 5
	logs="$XDG_CONFIG_HOME/tavixlive/logs"
	if ! grep -q "Switched to scene 'Main'" "$logs"/*.txt 2>/dev/null; then
		echo "run $run: the generated collection was not loaded" >&2
		tail -n 20 "$logs"/*.txt >&2
		exit 1
	fi
	worst=0
	for step in 1 2 3 4 5 6; do
		if [ $((step % 2)) -eq 1 ]; then ms=$(resize_latency "$window" 1300 850); else ms=$(resize_latency "$window" 1400 900); fi
		[ "$ms" = timeout ] && ms=15000
		echo "$ms" >>"$work/resp"
		[ "$ms" -gt "$worst" ] && worst=$ms
	done

	eval "$(xdotool getwindowgeometry --shell "$window")"
	clicked=$(now_ms)
	xdotool mousemove --window "$window" $((WIDTH - 18)) 16 click 1
	closed=
	for _ in $(seq 1 60000); do
		kill -0 "$app_pid" 2>/dev/null || { closed=$(($(now_ms) - clicked)); break; }
		sleep 0.01
	done
	if [ -z "$closed" ]; then
		echo "run $run: still running 600 s after the close click; killed" >&2
		kill -9 "$app_pid"
		closed=600000
	fi
	wait "$app_pid" 2>/dev/null
	app_pid=
	echo "$closed" >>"$work/close"
	echo "run $run: window up after ${shown} ms, worst resize answer ${worst} ms, closed in ${closed} ms"
done

echo "items: $items (${size}px boxes), runs: $runs, load average: $(cut -d ' ' -f 1-3 /proc/loadavg)"
echo "window up (ms):      $(stats <"$work/start")"
echo "resize answer (ms):  $(stats <"$work/resp")"
echo "close (ms):          $(stats <"$work/close")"
