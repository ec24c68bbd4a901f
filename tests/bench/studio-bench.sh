#!/bin/sh
# The studio as it is used (not run by ctest): tavixlive under Xvfb with its preview showing, signed in to the
# service stand-in, started with --startstreaming, streams a scene to a local nginx-rtmp while the ffmpeg CLI streams
# the same content AT THE SAME TIME, each side pinned to its own CPUs (the two trade them halfway through the
# measured window). The content and the encoder settings are fair-bench.sh's: a looping 1920x1080 30 fps clip with
# a sine tone and two PNG pictures with alpha, x264 veryfast (preset B-frames) profile high CBR 6000 kb/s 2 s
# keyframes NAL HRD, AAC 160 kb/s 48 kHz stereo. Each side's CPU
# (utime + stime of the whole process) is taken over the same window of steady streaming after a warm-up, RSS at its
# end; the recordings nginx keeps tell the frames each side sent and the frames missing from them.
#
# What the studio does beyond the ffmpeg CLI: its windows (the preview drawn 30 times a second and presented to the X
# server, the mixer's meters, the docks), the service's client and the plug-ins it loads. The X server's own CPU for
# presenting the preview is given apart.
#
#   tests/bench/studio-bench.sh [options]
#     --build DIR     build directory holding bin/tavixlive and bin/stream-bench (default build)
#     --case NAME     bench (the clip and two pictures; the default) or ordinary (display capture 683x384, a
#                     1280x720 clip with Color Correction, a picture, a text and a colour on a 1366x768 canvas
#                     scaled to 1280x720; the ffmpeg CLI side is left out and the studio's render time and missed
#                     frames are what is reported)
#     --runs N        simultaneous runs (default 3)
#     --warmup S      seconds from the start of the stream before the window opens (default 15)
#     --window S      seconds of the measured window (default 40)
#     --cpus LIST     taskset CPU list for each side, "studio/ffmpeg" (default 12,13/14,11)
#     --engine        after each studio run, the same content through stream-bench beside the ffmpeg CLI on the
#                     same CPUs (the engine bench's RSS and ratio in the same session)
#     --perf          record the studio with perf during the window of run 1 and print its top symbols
#     --screen WxH    the X screen (default 1600x900)
set -u

ROOT=$(cd "$(dirname "$0")/../.." && pwd)
BUILD=build
CASE=bench
RUNS=3
WARMUP=15
WINDOW=40
CPUS=12,13/14,11
ENGINE=
PERF=
SCREEN=1600x900
while [ $# -gt 0 ]; do
	case $1 in
	--build) BUILD=$2 ;;
	--case) CASE=$2 ;;
	--runs) RUNS=$2 ;;
	--warmup) WARMUP=$2 ;;
	--window) WINDOW=$2 ;;
	--cpus) CPUS=$2 ;;
	--screen) SCREEN=$2 ;;
	--engine) ENGINE=yes; shift; continue ;;
	--perf) PERF=yes; shift; continue ;;
	*) echo "unknown option $1" >&2; exit 2 ;;
	esac
	shift 2
done
case $BUILD in /*) ;; *) BUILD=$ROOT/$BUILD ;; esac
case $CASE in bench | ordinary) ;; *) echo "--case bench|ordinary" >&2; exit 2 ;; esac
STUDIO_CPUS=${CPUS%%/*}
FFMPEG_CPUS=${CPUS#*/}
STUDIO=$BUILD/bin/tavixlive
BENCH=$BUILD/bin/stream-bench
TICK=$(getconf CLK_TCK)

[ -x "$STUDIO" ] || { echo "build the studio first: ninja -C $BUILD tavixlive" >&2; exit 2; }
[ -z "$ENGINE" ] || [ -x "$BENCH" ] || { echo "build stream-bench first: ninja -C $BUILD stream-bench" >&2; exit 2; }

# The studio's scratch configuration, X server and stand-in come from the tests' helpers; `bin` runs the studio
# pinned (exec keeps the process id the helpers wait on).
. "$ROOT/tests/common/studio-x11.sh"
require_tools Xvfb xdotool ffmpeg ffprobe python3 taskset
have_nginx_rtmp || { echo "needs nginx and libnginx-mod-rtmp (scripts/setup)" >&2; exit 2; }
WORK="$scratch/bench"
mkdir -p "$WORK"
. "$ROOT/tests/bench/bench-common.sh"
bin="$WORK/pinned-studio"
printf '#!/bin/sh\nexec taskset -c %s "%s" "$@"\n' "$STUDIO_CPUS" "$STUDIO" > "$bin"
chmod +x "$bin"
# The studio's audio goes nowhere: no sound server is asked for devices.
export PULSE_SERVER=unix:/nonexistent-tavix-bench-pulse

FFMPEG_PID=
ENGINE_PID=
PERF_PID=
bench_cleanup() {
	for p in $PERF_PID $FFMPEG_PID $ENGINE_PID; do
		kill "$p" 2>/dev/null || true
	done
	cleanup
}
trap bench_cleanup EXIT
trap 'exit 1' INT TERM

PORT=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
write_nginx_conf "$PORT"
/usr/sbin/nginx -p "$WORK" -c "$WORK/nginx.conf" -e "$WORK/error.log" &
nginx_pid=$!
URL=rtmp://127.0.0.1:$PORT/live

# ---- content and the studio's configuration ----

make_pictures
profile="$base/basic/profiles/Bench"
mkdir -p "$profile" "$base/basic/scenes"
write_studio_config Bench

if [ "$CASE" = bench ]; then
	make_clip easy
	CANVAS="BaseCX=1920
BaseCY=1080
OutputCX=1920
OutputCY=1080"
	cat > "$base/basic/scenes/Bench.json" <<JSON
{
    "name": "Bench", "current_scene": "Scene", "current_program_scene": "Scene",
    "scene_order": [{"name": "Scene"}], "transitions": [], "quick_transitions": [], "saved_projectors": [],
    "sources": [
        {"name": "Scene", "uuid": "3e6f8a10-0d4b-4c1e-9b7a-000000000001", "id": "scene",
         "settings": {"id_counter": 3, "items": [
             {"name": "Clip", "id": 1, "visible": true, "pos": {"x": 0.0, "y": 0.0}, "scale": {"x": 1.0, "y": 1.0},
              "alignment": 5, "bounds_type": 0},
             {"name": "Card", "id": 2, "visible": true, "pos": {"x": $OVERLAY1_X.0, "y": $OVERLAY1_Y.0},
              "scale": {"x": 1.0, "y": 1.0}, "alignment": 5, "bounds_type": 0},
             {"name": "Band", "id": 3, "visible": true, "pos": {"x": $OVERLAY2_X.0, "y": $OVERLAY2_Y.0},
              "scale": {"x": 1.0, "y": 1.0}, "alignment": 5, "bounds_type": 0}]}},
        {"name": "Clip", "uuid": "3e6f8a10-0d4b-4c1e-9b7a-000000000002", "id": "ffmpeg_source",
         "settings": {"is_local_file": true, "local_file": "$WORK/easy.mp4", "looping": true}},
        {"name": "Card", "uuid": "3e6f8a10-0d4b-4c1e-9b7a-000000000003", "id": "image_source",
         "settings": {"file": "$WORK/card.png"}},
        {"name": "Band", "uuid": "3e6f8a10-0d4b-4c1e-9b7a-000000000004", "id": "image_source",
         "settings": {"file": "$WORK/band.png"}}
    ]
}
JSON
else
	make_clip item 1280x720
	# The display capture shows the X screen at half its size; the text is a fixed line in the studio's default
	# font.
	CANVAS="BaseCX=1366
BaseCY=768
OutputCX=1280
OutputCY=720
ScaleType=bicubic"
	cat > "$base/basic/scenes/Bench.json" <<JSON
{
    "name": "Bench", "current_scene": "Scene", "current_program_scene": "Scene",
    "scene_order": [{"name": "Scene"}], "transitions": [], "quick_transitions": [], "saved_projectors": [],
    "sources": [
        {"name": "Scene", "uuid": "3e6f8a10-0d4b-4c1e-9b7a-000000000011", "id": "scene",
         "settings": {"id_counter": 5, "items": [
             {"name": "Backdrop", "id": 1, "visible": true, "pos": {"x": 0.0, "y": 0.0},
              "scale": {"x": 1.0, "y": 1.0}, "alignment": 5, "bounds_type": 0},
             {"name": "Screen", "id": 2, "visible": true, "pos": {"x": 683.0, "y": 0.0},
              "alignment": 5, "bounds_type": 2, "bounds": {"x": 683.0, "y": 384.0}, "bounds_align": 0},
             {"name": "Clip", "id": 3, "visible": true, "pos": {"x": 0.0, "y": 384.0},
              "scale": {"x": 0.5, "y": 0.5}, "alignment": 5, "bounds_type": 0},
             {"name": "Card", "id": 4, "visible": true, "pos": {"x": 760.0, "y": 420.0},
              "scale": {"x": 1.0, "y": 1.0}, "alignment": 5, "bounds_type": 0},
             {"name": "Title", "id": 5, "visible": true, "pos": {"x": 40.0, "y": 40.0},
              "scale": {"x": 1.0, "y": 1.0}, "alignment": 5, "bounds_type": 0}]}},
        {"name": "Backdrop", "uuid": "3e6f8a10-0d4b-4c1e-9b7a-000000000012", "id": "color_source",
         "settings": {"color": 4281348144, "width": 1366, "height": 768}},
        {"name": "Screen", "uuid": "3e6f8a10-0d4b-4c1e-9b7a-000000000013", "id": "monitor_capture",
         "settings": {"monitor": 0, "capture_cursor": true}},
        {"name": "Clip", "uuid": "3e6f8a10-0d4b-4c1e-9b7a-000000000014", "id": "ffmpeg_source",
         "settings": {"is_local_file": true, "local_file": "$WORK/item.mp4", "looping": true},
         "filters": [{"name": "Colour", "uuid": "3e6f8a10-0d4b-4c1e-9b7a-000000000015", "id": "color_filter",
                      "settings": {"gamma": 0.2, "contrast": 0.1, "saturation": 0.3}}]},
        {"name": "Card", "uuid": "3e6f8a10-0d4b-4c1e-9b7a-000000000016", "id": "image_source",
         "settings": {"file": "$WORK/card.png"}},
        {"name": "Title", "uuid": "3e6f8a10-0d4b-4c1e-9b7a-000000000017", "id": "text_gdiplus",
         "settings": {"text": "Tonight: a long stream with friends", "font": {"size": 48}}}
    ]
}
JSON
fi

cat > "$profile/basic.ini" <<INI
[General]
Name=Bench

[Output]
Mode=Advanced

[AdvOut]
Encoder=zoz_x264
AudioEncoder=ffmpeg_aac
Track1Bitrate=160
RecType=Standard
RecEncoder=none
RecFilePath=$WORK

[Video]
$CANVAS
FPSType=0
FPSCommon=30
ColorFormat=NV12
ColorSpace=709
ColorRange=Partial

[Audio]
SampleRate=48000
ChannelSetup=Stereo
INI
cat > "$profile/streamEncoder.json" <<JSON
{"rate_control": "CBR", "bitrate": 6000, "preset": "veryfast", "profile": "high", "keyint_sec": 2}
JSON

start_xvfb "$SCREEN"

# ---- one run ----

now_ms() { date +%s%3N; }

# Frames in a side's recording within the window and the frames missing from its 30 fps sequence there: "packets
# missing". The window is given in ms from the start of the stream ($2, $3).
recording_frames() {
	f=$(recording_of "$1")
	[ -n "$f" ] || { echo "0 0"; return; }
	ffprobe -v error -select_streams v:0 -show_entries packet=dts -of csv=p=0 "$f" | awk -v a="$2" -v b="$3" '
		$1 < a || $1 >= b { next }
		{ if (n && $1 - last > 50) missing += int(($1 - last) / 33.3667 + 0.5) - 1; last = $1; n++ }
		END { print n + 0, missing + 0 }'
}

# run_studio TAG: appends "studio_cpu ffmpeg_cpu studio_rss ffmpeg_rss xserver_cpu studio_frames studio_missing
# ffmpeg_frames ffmpeg_missing" to $WORK/studio.results.
run_studio() {
	tag=$1
	cat > "$profile/service.json" <<JSON
{"type": "rtmp_custom", "settings": {"server": "$URL", "key": "studio-$tag"}}
JSON
	launch_studio --startstreaming
	wait_for_log "==== Streaming Start" 300 || fail "--startstreaming did not start the stream"
	started=$(now_ms)
	ffmpeg_on=
	if [ "$CASE" = bench ]; then
		start_ffmpeg "$FFMPEG_CPUS" "$WORK/easy.mp4" "$URL/ffmpeg-$tag" $((WARMUP + WINDOW + 5)) "$tag"
		ffmpeg_on=yes
	fi
	sleep "$WARMUP"
	w0=$(($(now_ms) - started))
	[ "$tag" = 1 ] && xdotool getwindowgeometry "$window" > "$WORK/window.txt" 2>/dev/null || true
	if [ "$tag" = 1 ] && command -v import >/dev/null 2>&1; then
		import -window root "$WORK/screen-$CASE.png" 2>/dev/null || true
	fi
	s0=$(cpu_ticks "$app_pid") x0=$(cpu_ticks "$xvfb_pid")
	f0=$([ -n "$ffmpeg_on" ] && cpu_ticks "$FFMPEG_PID" || echo 0)
	thread_ticks "$app_pid" > "$WORK/$tag.studio.t0"
	[ -n "$ffmpeg_on" ] && thread_ticks "$FFMPEG_PID" > "$WORK/$tag.ffmpeg.t0"
	if [ -n "$PERF" ] && [ "$tag" = 1 ]; then
		perf record -q -F 499 -g -p "$app_pid" -o "$WORK/studio.perf" -- sleep "$WINDOW" > /dev/null 2>&1 &
		PERF_PID=$!
	fi
	if [ -n "$ffmpeg_on" ]; then
		window_swapped "$app_pid" "$STUDIO_CPUS" "$FFMPEG_PID" "$FFMPEG_CPUS"
	else
		sleep "$WINDOW"
	fi
	w1=$(($(now_ms) - started))
	s1=$(cpu_ticks "$app_pid") x1=$(cpu_ticks "$xvfb_pid")
	f1=$([ -n "$ffmpeg_on" ] && cpu_ticks "$FFMPEG_PID" || echo 0)
	srss=$(rss_mb "$app_pid")
	frss=$([ -n "$ffmpeg_on" ] && rss_mb "$FFMPEG_PID" || echo 0)
	thread_ticks "$app_pid" > "$WORK/$tag.studio.t1"
	[ -n "$ffmpeg_on" ] && thread_ticks "$FFMPEG_PID" > "$WORK/$tag.ffmpeg.t1"
	grep -h "" /proc/"$app_pid"/smaps_rollup > "$WORK/$tag.smaps_rollup" 2>/dev/null || true
	cp /proc/"$app_pid"/smaps "$WORK/$tag.smaps" 2>/dev/null || true
	if [ -n "$PERF_PID" ]; then
		wait "$PERF_PID" || true
		PERF_PID=
	fi
	kill -TERM "$app_pid"
	wait_for_studio_exit 600
	if [ -n "$ffmpeg_on" ]; then
		kill -INT "$FFMPEG_PID" 2>/dev/null || true
		wait "$FFMPEG_PID" || true
		FFMPEG_PID=
	fi
	sleep 1
	# shellcheck disable=SC2046
	set -- $(recording_frames "studio-$tag" "$w0" "$w1") $(recording_frames "ffmpeg-$tag" "$w0" "$w1")
	awk -v s0="$s0" -v s1="$s1" -v f0="$f0" -v f1="$f1" -v x0="$x0" -v x1="$x1" -v t="$TICK" -v w="$WINDOW" \
		-v sr="$srss" -v fr="$frss" -v sf="$1" -v sm="$2" -v ff="$3" -v fm="$4" 'BEGIN {
		printf "%.3f %.3f %s %s %.3f %s %s %s %s\n", (s1 - s0) / t / w, (f1 - f0) / t / w, sr, fr,
			(x1 - x0) / t / w, sf, sm, ff, fm }' >> "$WORK/studio.results"
	mkdir -p "$WORK/logs-$tag"
	mv "$logs"/*.txt "$WORK/logs-$tag/" 2>/dev/null || true
	sed -n 's/.*: \([0-9]*\) frames dropped because encoding fell behind.*/\1/p' "$WORK/logs-$tag"/*.txt 2>/dev/null |
		awk '{ n += $1 } END { print n + 0 }' >> "$WORK/studio.dropped"
}

# run_engine TAG: stream-bench and the ffmpeg CLI on the same CPUs and content; appends "engine_cpu ffmpeg_cpu
# engine_rss ffmpeg_rss" to $WORK/engine.results.
run_engine() {
	tag=e$1
	total=$((WARMUP + WINDOW + 5))
	taskset -c "$STUDIO_CPUS" "$BENCH" --url "$URL" --key "engine-$tag" --clip "$WORK/easy.mp4" --profile high \
		--overlay "$WORK/card.png@$OVERLAY1_X,$OVERLAY1_Y" --overlay "$WORK/band.png@$OVERLAY2_X,$OVERLAY2_Y" \
		--seconds "$total" > "$WORK/$tag.engine.out" 2> "$WORK/$tag.engine.err" &
	ENGINE_PID=$!
	start_ffmpeg "$FFMPEG_CPUS" "$WORK/easy.mp4" "$URL/ffmpeg-$tag" "$total" "$tag"
	sleep "$WARMUP"
	e0=$(cpu_ticks $ENGINE_PID) f0=$(cpu_ticks $FFMPEG_PID)
	thread_ticks "$ENGINE_PID" > "$WORK/$tag.engine.t0"
	window_swapped "$ENGINE_PID" "$STUDIO_CPUS" "$FFMPEG_PID" "$FFMPEG_CPUS"
	e1=$(cpu_ticks $ENGINE_PID) f1=$(cpu_ticks $FFMPEG_PID)
	thread_ticks "$ENGINE_PID" > "$WORK/$tag.engine.t1"
	erss=$(rss_mb $ENGINE_PID) frss=$(rss_mb $FFMPEG_PID)
	cp /proc/"$ENGINE_PID"/smaps "$WORK/$tag.smaps" 2>/dev/null || true
	wait $ENGINE_PID || tail -5 "$WORK/$tag.engine.err" >&2
	kill -INT $FFMPEG_PID 2>/dev/null || true
	wait $FFMPEG_PID || true
	ENGINE_PID= FFMPEG_PID=
	awk -v e0="$e0" -v e1="$e1" -v f0="$f0" -v f1="$f1" -v t="$TICK" -v w="$WINDOW" -v er="$erss" -v fr="$frss" \
		'BEGIN { printf "%.3f %.3f %s %s\n", (e1 - e0) / t / w, (f1 - f0) / t / w, er, fr }' >> "$WORK/engine.results"
}

echo "studio bench ($CASE): $RUNS runs, warm-up $WARMUP s, window $WINDOW s; studio on CPUs $STUDIO_CPUS, ffmpeg CLI on $FFMPEG_CPUS (traded halfway); screen $SCREEN"
: > "$WORK/studio.results"
: > "$WORK/studio.dropped"
: > "$WORK/engine.results"
# (the loop's counter is not `i`: the shared helpers count with that one)
run=1
while [ "$run" -le "$RUNS" ]; do
	load=$(load_average)
	run_studio "$run"
	tail -1 "$WORK/studio.results" | awk -v i="$run" -v l="$load" -v d="$(tail -1 "$WORK/studio.dropped")" '{ printf "run %s (load before %s): studio %s cpu/s, ffmpeg %s cpu/s, ratio %.3f, RSS %s/%s MB, X server %s cpu/s, frames in the window %s (%s missing) / %s (%s missing), studio encoder-dropped %s\n", i, l, $1, $2, ($2 > 0 ? $1 / $2 : 0), $3, $4, $5, $6, $7, $8, $9, d }'
	if [ -n "$ENGINE" ]; then
		load=$(load_average)
		run_engine "$run"
		tail -1 "$WORK/engine.results" | awk -v i="$run" -v l="$load" '{ printf "engine run %s (load before %s): stream-bench %s cpu/s, ffmpeg %s cpu/s, ratio %.3f, RSS %s/%s MB\n", i, l, $1, $2, ($2 > 0 ? $1 / $2 : 0), $3, $4 }'
	fi
	run=$((run + 1))
done

echo "---- min/median/max over $RUNS runs ----"
echo "studio cpu-seconds per second: $(awk '{print $1}' "$WORK/studio.results" | stats3)"
if [ "$CASE" = bench ]; then
	echo "ffmpeg cpu-seconds per second: $(awk '{print $2}' "$WORK/studio.results" | stats3)"
	echo "ratio studio/ffmpeg:           $(awk '{ printf "%.3f\n", ($2 > 0 ? $1 / $2 : 0) }' "$WORK/studio.results" | stats3)"
fi
echo "studio RSS MB:                 $(awk '{print $3}' "$WORK/studio.results" | stats3)"
echo "X server cpu-seconds/second:   $(awk '{print $5}' "$WORK/studio.results" | stats3)"
echo "studio frames in the window:   $(awk '{print $6}' "$WORK/studio.results" | stats3), missing $(awk '{print $7}' "$WORK/studio.results" | stats3) (of $((WINDOW * 30)))"
[ "$CASE" = bench ] && echo "ffmpeg frames in the window:   $(awk '{print $8}' "$WORK/studio.results" | stats3), missing $(awk '{print $9}' "$WORK/studio.results" | stats3)"
if [ -n "$ENGINE" ]; then
	echo "stream-bench cpu-seconds/s:    $(awk '{print $1}' "$WORK/engine.results" | stats3)"
	echo "ratio stream-bench/ffmpeg:     $(awk '{ printf "%.3f\n", ($2 > 0 ? $1 / $2 : 0) }' "$WORK/engine.results" | stats3)"
	echo "stream-bench RSS MB:           $(awk '{print $3}' "$WORK/engine.results" | stats3)"
	echo "studio RSS / stream-bench RSS: $(paste -d' ' "$WORK/studio.results" "$WORK/engine.results" | awk '{ printf "%.2f\n", $3 / $12 }' | stats3)"
fi
echo "studio threads in run 1 (CPU-seconds per second):"
thread_split "$WORK/1.studio.t0" "$WORK/1.studio.t1" 12
if [ "$CASE" = bench ]; then
	echo "ffmpeg threads in run 1:"
	thread_split "$WORK/1.ffmpeg.t0" "$WORK/1.ffmpeg.t1" 6
fi
if [ -s "$WORK/e1.engine.t1" ]; then
	echo "stream-bench threads in engine run 1:"
	thread_split "$WORK/e1.engine.t0" "$WORK/e1.engine.t1" 12
fi
# "KB name" of each mapping name's resident memory in an smaps file (anonymous mappings as [anon]).
smaps_by_name() {
	awk '/^[0-9a-f]+-[0-9a-f]+ / { name = NF >= 6 ? $6 : "[anon]" } /^Rss:/ { r[name] += $2 }
		END { for (n in r) print r[n], n }' "$1"
}
echo "studio memory at the end of run 1 (smaps, MB):"
smaps_by_name "$WORK/1.smaps" | sort -rn | head -10 | awk '{ printf "  %.0f %s\n", $1 / 1024, $2 }'
if [ -s "$WORK/e1.smaps" ]; then
	# Where the studio's memory beyond the engine bench's sits: each name's difference, the largest first.
	echo "studio minus stream-bench at the end of run 1 (smaps, MB):"
	{ smaps_by_name "$WORK/1.smaps"; smaps_by_name "$WORK/e1.smaps" | awk '{ print -$1, $2 }'; } |
		awk '{ d[$2] += $1; t += $1; k = $2 ~ /^\// ? "files" : $2 ~ /^\[(anon|heap)\]$/ ? $2 : "other"; g[k] += $1 }
			END { printf "  total %+.1f: files %+.1f, [heap] %+.1f, [anon] %+.1f, other %+.1f\n", t / 1024,
					g["files"] / 1024, g["[heap]"] / 1024, g["[anon]"] / 1024, g["other"] / 1024
				for (n in d) if (d[n] >= 512 || d[n] <= -512) printf "%.1f %s\n", d[n] / 1024, n }' |
		{ IFS= read -r head; echo "$head"; sort -rn | head -14 | awk '{ printf "  %+.1f %s\n", $1, $2 }'; }
fi
if [ "$CASE" = bench ]; then
	check_recording studio-1
	check_recording ffmpeg-1
	compare_x264 studio-1 ffmpeg-1
fi
if [ -n "$PERF" ] && [ -s "$WORK/studio.perf" ]; then
	echo "studio perf profile over run 1's window (top 15 symbols, self, with their libraries):"
	perf report -i "$WORK/studio.perf" --no-children --sort dso,symbol --stdio 2>/dev/null | grep -E '^ +[0-9]' | head -15
fi
echo "load average after: $(load_average)"
