#!/bin/sh
# Streaming benchmark (not run by ctest): CPU time of the engine streaming and recording a 1920x1080 30 fps scene
# with x264 veryfast CBR 6000 kb/s, beside the ffmpeg CLI encoding the same frames with the same x264 settings,
# both pushing to one local nginx with its RTMP module. Both decode the same looping clip of testsrc2 + sine made
# first, so the comparison is of the encode-and-send pipelines. The two sides run one after the other over their
# whole runs, start-up included, so the ratio is only a rough one: fair-bench.sh runs both at the same time on the
# same content and window.
#
#   tests/bench/stream-bench.sh [build dir] [seconds]      (defaults: build-rtmp, 60)
set -eu

BUILD=${1:-build-rtmp}
SECONDS_TO_RUN=${2:-60}
ROOT=$(cd "$(dirname "$0")/../.." && pwd)
case $BUILD in /*) ;; *) BUILD=$ROOT/$BUILD ;; esac
BENCH=$BUILD/bin/stream-bench
NGINX=/usr/sbin/nginx
RTMP_MODULE=/usr/lib/nginx/modules/ngx_rtmp_module.so

[ -x "$BENCH" ] || { echo "build stream-bench first: ninja -C $BUILD stream-bench" >&2; exit 2; }
[ -x "$NGINX" ] && [ -r "$RTMP_MODULE" ] || { echo "needs nginx and libnginx-mod-rtmp (scripts/setup)" >&2; exit 2; }

WORK=$(mktemp -d /tmp/tavix-stream-bench.XXXXXX)
NGINX_PID=
cleanup() {
	[ -n "$NGINX_PID" ] && kill "$NGINX_PID" 2>/dev/null && wait "$NGINX_PID" 2>/dev/null
	if [ -n "${TAVIX_KEEP_BENCH:-}" ]; then echo "kept $WORK"; else rm -rf "$WORK"; fi
}
trap cleanup EXIT INT TERM

PORT=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
. "$ROOT/tests/bench/bench-common.sh"
write_nginx_conf "$PORT" off
"$NGINX" -p "$WORK" -c "$WORK/nginx.conf" -e "$WORK/error.log" &
NGINX_PID=$!
sleep 1

echo "making a 10 s 1920x1080 30 fps testsrc2 + sine clip"
ffmpeg -v error -y -f lavfi -i testsrc2=size=1920x1080:rate=30 -f lavfi -i sine=frequency=440:sample_rate=48000 \
	-t 10 -c:v libx264 -preset ultrafast -crf 12 -g 30 -pix_fmt yuv420p -c:a aac -ac 2 -b:a 192k "$WORK/clip.mp4"

# Runs a command and writes the user and system CPU seconds it used to the file given first.
cpu_time() {
	out=$1
	shift
	python3 -c 'import resource, subprocess, sys
rc = subprocess.call(sys.argv[2:])
u = resource.getrusage(resource.RUSAGE_CHILDREN)
open(sys.argv[1], "w").write("%f %f\n" % (u.ru_utime, u.ru_stime))
sys.exit(rc)' "$out" "$@"
}

X264_OPTS="-c:v libx264 -preset veryfast -b:v 6000k -minrate 6000k -maxrate 6000k -bufsize 6000k -g 60 -x264-params nal-hrd=cbr"
URL=rtmp://127.0.0.1:$PORT/live

echo "engine: $SECONDS_TO_RUN s"
cpu_time "$WORK/engine.time" "$BENCH" --url "$URL" --key engine --clip "$WORK/clip.mp4" --record "$WORK/engine-local.flv" \
	--seconds "$SECONDS_TO_RUN" > "$WORK/engine.out" 2> "$WORK/engine.err" || {
	tail -20 "$WORK/engine.err" >&2
	exit 1
}

echo "ffmpeg CLI: $SECONDS_TO_RUN s"
# Streams and records like the engine does (one encode, two destinations through the tee muxer).
cpu_time "$WORK/ffmpeg.time" ffmpeg -v error -y -re -stream_loop -1 -i "$WORK/clip.mp4" -t "$SECONDS_TO_RUN" \
	-map 0:v -map 0:a $X264_OPTS -pix_fmt yuv420p -c:a aac -b:a 160k -ar 48000 -ac 2 \
	-f tee "[f=flv]$URL/ffmpeg|[f=flv]$WORK/ffmpeg-local.flv" 2> "$WORK/ffmpeg.err" || {
	tail -20 "$WORK/ffmpeg.err" >&2
	exit 1
}

ENGINE_CPU=$(awk '{printf "%.2f", $1 + $2}' "$WORK/engine.time")
FFMPEG_CPU=$(awk '{printf "%.2f", $1 + $2}' "$WORK/ffmpeg.time")
RATIO=$(awk -v e="$ENGINE_CPU" -v f="$FFMPEG_CPU" 'BEGIN { printf "%.3f", (f > 0 ? e / f : 0) }')

echo "---- results ($SECONDS_TO_RUN s, 1920x1080 30 fps, x264 veryfast CBR 6000 kb/s) ----"
cat "$WORK/engine.out"
echo "engine_process_cpu_seconds=$ENGINE_CPU"
echo "ffmpeg_process_cpu_seconds=$FFMPEG_CPU"
echo "cpu_ratio_engine_over_ffmpeg=$RATIO"
for f in engine ffmpeg; do
	if [ -f "$WORK/$f.flv" ]; then
		echo "$f recording at the ingest: $(ffprobe -v error -show_entries format=duration -of csv=p=0 "$WORK/$f.flv") s"
	fi
done
