#!/bin/sh
# Side-by-side streaming benchmark (not run by ctest): the engine (stream-bench) and the ffmpeg CLI run AT THE SAME
# TIME on the same content (a looping 1920x1080 30 fps clip with a sine tone, and two PNG overlays with alpha),
# with identical x264 settings (veryfast with the preset's own B-frames, profile high, CBR 6000 kb/s, 2 s
# keyframes, NAL HRD) and audio settings (AAC 160 kb/s, 48 kHz stereo), each streaming to the same local
# nginx-rtmp. Each side's CPU (utime + stime of the whole process from /proc/<pid>/stat) is taken over the same
# window of steady streaming after a warm-up, the two sides trading their CPUs halfway through it; RSS at the end of the window; the engine's rendered, lagged,
# encoder-skipped and dropped frames over its whole run.
#
# What differs by design: the engine composites in BGRA and converts the canvas to NV12 for the encoder; the
# ffmpeg CLI overlays straight onto the decoded YUV 4:2:0 picture (its overlays are converted once). Both decode
# the clip and the pictures themselves.
#
#   tests/bench/fair-bench.sh [options]
#     --build DIR     build directory holding bin/stream-bench (default build)
#     --case NAME     easy (testsrc2 pattern), hard (camera-like noise and motion), moving (easy with a 1280x720
#                     clip walking across under the pictures), canvas (easy with a main render callback that draws
#                     nothing: the engine composites on its canvas and converts that), filter (easy with a colour
#                     correction on the clip; the ffmpeg CLI runs the same eq filter on it), both (easy and hard; the
#                     default) or all
#     --runs N        simultaneous runs per case (default 3)
#     --warmup S      seconds before the window opens (default 15)
#     --window S      seconds of the measured window (default 40)
#     --cpus LIST     taskset CPU list for each side, "engine/ffmpeg" (default 4,5/6,7)
#     --soak S        instead: the engine alone for S seconds on --cpus (e.g. 0,1), reporting lagged, dropped
#                     and encoder-skipped frames over the run and over its first 10 s
set -eu

ROOT=$(cd "$(dirname "$0")/../.." && pwd)
BUILD=build
CASES=both
RUNS=3
WARMUP=15
WINDOW=40
CPUS=4,5/6,7
SOAK=
while [ $# -gt 0 ]; do
	case $1 in
	--build) BUILD=$2 ;;
	--case) CASES=$2 ;;
	--runs) RUNS=$2 ;;
	--warmup) WARMUP=$2 ;;
	--window) WINDOW=$2 ;;
	--cpus) CPUS=$2 ;;
	--soak) SOAK=$2 ;;
	*) echo "unknown option $1" >&2; exit 2 ;;
	esac
	shift 2
done
case $BUILD in /*) ;; *) BUILD=$ROOT/$BUILD ;; esac
case $CASES in both) CASES="easy hard" ;; all) CASES="easy hard moving canvas filter" ;;
easy | hard | moving | canvas | filter) ;;
*) echo "--case easy|hard|moving|canvas|filter|both|all" >&2; exit 2 ;; esac
ENGINE_CPUS=${CPUS%%/*}
FFMPEG_CPUS=${CPUS#*/}
BENCH=$BUILD/bin/stream-bench
NGINX=/usr/sbin/nginx
RTMP_MODULE=/usr/lib/nginx/modules/ngx_rtmp_module.so
TICK=$(getconf CLK_TCK)

[ -x "$BENCH" ] || { echo "build stream-bench first: ninja -C $BUILD stream-bench" >&2; exit 2; }
[ -x "$NGINX" ] && [ -r "$RTMP_MODULE" ] || { echo "needs nginx and libnginx-mod-rtmp (scripts/setup)" >&2; exit 2; }

WORK=$(mktemp -d /tmp/tavix-fair-bench.XXXXXX)
. "$ROOT/tests/bench/bench-common.sh"
NGINX_PID=
ENGINE_PID=
FFMPEG_PID=
cleanup() {
	for p in $ENGINE_PID $FFMPEG_PID $NGINX_PID; do
		kill "$p" 2>/dev/null || true
	done
	wait 2>/dev/null || true
	if [ -n "${TAVIX_KEEP_BENCH:-}" ]; then echo "kept $WORK"; else rm -rf "$WORK"; fi
}
trap cleanup EXIT
trap 'exit 1' INT TERM

PORT=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
write_nginx_conf "$PORT"
"$NGINX" -p "$WORK" -c "$WORK/nginx.conf" -e "$WORK/error.log" &
NGINX_PID=$!
sleep 1
URL=rtmp://127.0.0.1:$PORT/live
make_pictures

# Frames the engine's encoder dropped because it fell behind (the engine logs them when the encoder stops).
encoder_dropped() { sed -n 's/.*: \([0-9]*\) frames dropped because encoding fell behind.*/\1/p' "$1" | awk '{ n = $1 } END { print n + 0 }'; }
# Video frames the engine has sent so far (its stats line).
engine_sent() { tail -n 1 "$WORK/$1.stats" 2>/dev/null | awk '{ print $5 + 0 }'; }

# One simultaneous run: appends "engine_cpu ffmpeg_cpu engine_rss ffmpeg_rss rendered lagged skipped dropped
# engine_frames ffmpeg_frames" to the file given third (CPU in CPU-seconds per second of the window, RSS in MB,
# frames sent over the window; the engine's rendered/lagged/skipped/dropped over its whole run). A side that sent
# fewer frames than the window holds did less work: its CPU figure is then not comparable.
run_pair() {
	clip=$1 tag=$2 c=$4
	total=$((WARMUP + WINDOW + 10))
	moving= extra=
	[ "$c" = moving ] && moving="$WORK/item.mp4"
	[ "$c" = canvas ] && extra=--canvas-reader
	[ "$c" = filter ] && extra="--filter color"
	# shellcheck disable=SC2046,SC2086
	taskset -c "$ENGINE_CPUS" "$BENCH" --url "$URL" --key "engine-$tag" --clip "$clip" --profile high $extra \
		$([ -n "$moving" ] && echo --moving "$moving@$MOVING_X0,$MOVING_Y,$MOVING_STEP,$MOVING_PERIOD") \
		--overlay "$WORK/card.png@$OVERLAY1_X,$OVERLAY1_Y" --overlay "$WORK/band.png@$OVERLAY2_X,$OVERLAY2_Y" \
		--stats "$WORK/$tag.stats" --seconds "$total" > "$WORK/$tag.engine.out" 2> "$WORK/$tag.engine.err" &
	ENGINE_PID=$!
	FFMPEG_CLIP_FILTER=
	[ "$c" = filter ] && FFMPEG_CLIP_FILTER=$FILTER_FFMPEG
	start_ffmpeg "$FFMPEG_CPUS" "$clip" "$URL/ffmpeg-$tag" "$total" "$tag" "$moving"

	sleep "$WARMUP"
	e0=$(cpu_ticks $ENGINE_PID) f0=$(cpu_ticks $FFMPEG_PID)
	en0=$(engine_sent "$tag") fn0=$(ffmpeg_sent "$tag")
	thread_ticks $ENGINE_PID > "$WORK/$tag.engine.t0"
	thread_ticks $FFMPEG_PID > "$WORK/$tag.ffmpeg.t0"
	window_swapped "$ENGINE_PID" "$ENGINE_CPUS" "$FFMPEG_PID" "$FFMPEG_CPUS"
	e1=$(cpu_ticks $ENGINE_PID) f1=$(cpu_ticks $FFMPEG_PID)
	en1=$(engine_sent "$tag") fn1=$(ffmpeg_sent "$tag")
	erss=$(rss_mb $ENGINE_PID) frss=$(rss_mb $FFMPEG_PID)
	thread_ticks $ENGINE_PID > "$WORK/$tag.engine.t1"
	thread_ticks $FFMPEG_PID > "$WORK/$tag.ffmpeg.t1"
	# A side that fell behind its input (ffmpeg with -re only slows down) is stopped once the engine is done.
	wait $ENGINE_PID || { tail -5 "$WORK/$tag.engine.err" >&2; }
	sleep 2
	kill -INT $FFMPEG_PID 2>/dev/null || true
	wait $FFMPEG_PID || { tail -5 "$WORK/$tag.ffmpeg.err" >&2; }
	ENGINE_PID= FFMPEG_PID=
	last=$(tail -1 "$WORK/$tag.stats")
	edrop=$(encoder_dropped "$WORK/$tag.engine.err")
	if [ "$e1" -eq 0 ] || [ "$f1" -eq 0 ]; then
		echo "run $tag left out: a side ended before the window closed (see $WORK/$tag.*.err)" >&2
		return
	fi
	awk -v e0="$e0" -v e1="$e1" -v f0="$f0" -v f1="$f1" -v t="$TICK" -v w="$WINDOW" -v er="$erss" -v fr="$frss" \
		-v s="$last" -v ef=$((en1 - en0)) -v ff=$((fn1 - fn0)) -v ed="$edrop" 'BEGIN { split(s, a, " ");
		printf "%.3f %.3f %s %s %s %s %s %s %s %s %s\n", (e1 - e0) / t / w, (f1 - f0) / t / w, er, fr, a[2], a[3],
			a[4], a[6], ef, ff, ed }' >> "$3"
}

if [ -n "$SOAK" ]; then
	make_clip easy
	echo "soak: engine alone, $SOAK s, 1920x1080 30 fps, two overlays, taskset -c $ENGINE_CPUS, load $(cut -d' ' -f1-3 /proc/loadavg)"
	taskset -c "$ENGINE_CPUS" "$BENCH" --url "$URL" --key soak --clip "$WORK/easy.mp4" --profile high \
		--overlay "$WORK/card.png@$OVERLAY1_X,$OVERLAY1_Y" --overlay "$WORK/band.png@$OVERLAY2_X,$OVERLAY2_Y" \
		--stats "$WORK/soak.stats" --seconds "$SOAK" > "$WORK/soak.out" 2> "$WORK/soak.err" &
	ENGINE_PID=$!
	wait $ENGINE_PID || { tail -20 "$WORK/soak.err" >&2; exit 1; }
	ENGINE_PID=
	cat "$WORK/soak.out"
	echo "encoder_dropped_frames=$(encoder_dropped "$WORK/soak.err")"
	awk '$1 <= 10 { first = $0 } END { split(first, a, " ");
		printf "first 10 s: rendered %s lagged %s encoder-skipped %s dropped %s\n", a[2], a[3], a[4], a[6] }' \
		"$WORK/soak.stats"
	echo "load average after: $(cut -d' ' -f1-3 /proc/loadavg)"
	check_recording soak
	exit 0
fi

echo "fair bench: $RUNS simultaneous runs per case, warm-up $WARMUP s, window $WINDOW s; engine on CPUs $ENGINE_CPUS, ffmpeg CLI on $FFMPEG_CPUS (traded halfway)"
echo "both: x264 veryfast (preset B-frames) profile high CBR 6000 kb/s keyint 60 nal-hrd, AAC 160 kb/s 48 kHz stereo, two PNG overlays"
for c in $CASES; do
	clipname=$c
	case $c in moving | canvas | filter) clipname=easy ;; esac
	[ -f "$WORK/$clipname.mp4" ] || make_clip "$clipname"
	[ "$c" = moving ] && [ ! -f "$WORK/item.mp4" ] && make_clip item 1280x720
	: > "$WORK/$c.results"
	i=1
	while [ "$i" -le "$RUNS" ]; do
		load=$(cut -d' ' -f1-3 /proc/loadavg)
		before=$(wc -l < "$WORK/$c.results")
		run_pair "$WORK/$clipname.mp4" "$c$i" "$WORK/$c.results" "$c"
		[ "$(wc -l < "$WORK/$c.results")" -gt "$before" ] || { i=$((i + 1)); continue; }
		tail -1 "$WORK/$c.results" | awk -v c="$c" -v i="$i" -v l="$load" '{ printf "%s run %s (load before %s): engine %s cpu/s, ffmpeg %s cpu/s, ratio %.3f, RSS %s/%s MB, frames sent in the window %s/%s, engine rendered %s lagged %s skipped %s dropped %s encoder-dropped %s\n", c, i, l, $1, $2, ($2 > 0 ? $1 / $2 : 0), $3, $4, $9, $10, $5, $6, $7, $8, $11 }'
		i=$((i + 1))
	done
	echo "---- $c: min/median/max over $RUNS runs ----"
	echo "engine cpu-seconds per second: $(awk '{print $1}' "$WORK/$c.results" | stats3)"
	echo "ffmpeg cpu-seconds per second: $(awk '{print $2}' "$WORK/$c.results" | stats3)"
	echo "ratio engine/ffmpeg:           $(awk '{ printf "%.3f\n", ($2 > 0 ? $1 / $2 : 0) }' "$WORK/$c.results" | stats3)"
	echo "engine RSS MB:                 $(awk '{print $3}' "$WORK/$c.results" | stats3)"
	echo "ffmpeg RSS MB:                 $(awk '{print $4}' "$WORK/$c.results" | stats3)"
	echo "engine lagged/skipped/dropped/encoder-dropped: $(awk '{ l += $6; s += $7; d += $8; e += $11 } END { print l "/" s "/" d "/" e }' "$WORK/$c.results") (sum over runs)"
	echo "frames sent in the window:     engine $(awk '{print $9}' "$WORK/$c.results" | stats3), ffmpeg $(awk '{print $10}' "$WORK/$c.results" | stats3) (of $((WINDOW * 30)))"
	echo "engine threads in run 1 (CPU-seconds per second):"
	thread_split "$WORK/${c}1.engine.t0" "$WORK/${c}1.engine.t1"
	echo "ffmpeg threads in run 1:"
	thread_split "$WORK/${c}1.ffmpeg.t0" "$WORK/${c}1.ffmpeg.t1"
	check_recording "engine-${c}1"
	check_recording "ffmpeg-${c}1"
	compare_x264 "engine-${c}1" "ffmpeg-${c}1"
done
echo "load average after: $(cut -d' ' -f1-3 /proc/loadavg)"
