# Shared by the side-by-side streaming benchmarks (sourced, not run): the content both sides stream, the ffmpeg CLI's
# side, and the measurements taken from /proc and from the recordings nginx keeps. The caller sets WORK (a scratch
# folder), TICK (getconf CLK_TCK) and WINDOW (seconds of the measured window) before using them.

# ---- content ----

# Two pictures with alpha: a 480x270 test card at 60 % opacity, and a 1280x160 band fading in from the left.
OVERLAY1_X=1380 OVERLAY1_Y=60
OVERLAY2_X=80 OVERLAY2_Y=860
make_pictures() {
	ffmpeg -v error -y -f lavfi -i "testsrc=size=480x270,format=rgba,colorchannelmixer=aa=0.6" -frames:v 1 \
		"$WORK/card.png"
	ffmpeg -v error -y -f lavfi -i "nullsrc=size=1280x160,format=rgba,geq=r='X/5':g='64+Y/2':b=200:a='255*X/W'" \
		-frames:v 1 "$WORK/band.png"
}

# The moving item of the "moving" case: a 1280x720 clip whose left edge walks 2 pixels a frame from x 100 to 698 and
# jumps back, at y 200 (frame n of the program at x = 100 + 2 * (n mod 300)).
MOVING_X0=100 MOVING_STEP=2 MOVING_PERIOD=300 MOVING_Y=200

# make_clip NAME [SIZE]: a 20 s 30 fps clip with a sine tone, $WORK/NAME.mp4 (SIZE default 1920x1080).
make_clip() {
	size=${2:-1920x1080}
	case $1 in
	easy | moving | item) src="testsrc2=size=$size:rate=30" ;;
	# A moving, rotating pattern under temporal grain, like a handheld camera in low light.
	hard) src="testsrc2=size=$size:rate=30,rotate=a=0.15*sin(t):fillcolor=gray,scroll=h=0.002:v=0.001,noise=alls=22:allf=t" ;;
	*) echo "unknown clip $1" >&2; return 1 ;;
	esac
	# At a camera's bitrate (25 Mb/s), so decoding the clip stays a minor part of the work on both sides.
	ffmpeg -v error -y -f lavfi -i "$src" -f lavfi -i "sine=frequency=440:sample_rate=48000" -t 20 \
		-c:v libx264 -preset superfast -b:v 25M -maxrate 25M -bufsize 50M -g 30 -pix_fmt yuv420p -c:a aac -ac 2 \
		-b:a 192k "$WORK/$1.mp4"
}

X264_FFMPEG="-c:v libx264 -preset veryfast -profile:v high -b:v 6000k -maxrate 6000k -bufsize 6000k -g 60 -x264-params nal-hrd=cbr"
AUDIO_FFMPEG="-c:a aac -b:a 160k -ar 48000 -ac 2"

# The colour correction of the "filter" case on the ffmpeg CLI's side: contrast and saturation as the engine's filter
# is set (its contrast of 0.1 and saturation of 0.2 are 1.1 and 1.2 here).
FILTER_FFMPEG="eq=contrast=1.1:saturation=1.2"

# start_ffmpeg CPUS CLIP URL SECONDS TAG [MOVING_CLIP]: the ffmpeg CLI streaming the clip with the two pictures (and the
# moving item under them when given) in the background; sets FFMPEG_PID. Both pictures keep their last (only) picture:
# overlay's eof_action is repeat. FFMPEG_CLIP_FILTER, when set, is a filter run on the clip before the pictures.
start_ffmpeg() {
	clip_in="[0:v]"
	pre=
	if [ -n "${FFMPEG_CLIP_FILTER:-}" ]; then
		pre="[0:v]$FFMPEG_CLIP_FILTER[c];"
		clip_in="[c]"
	fi
	if [ -n "${6:-}" ]; then
		graph="$pre${clip_in}[3:v]overlay=x='$MOVING_X0+$MOVING_STEP*mod(n,$MOVING_PERIOD)':y=$MOVING_Y:eval=frame[m];[m][1:v]overlay=$OVERLAY1_X:$OVERLAY1_Y[a];[a][2:v]overlay=$OVERLAY2_X:$OVERLAY2_Y,format=yuv420p[v]"
		more="-stream_loop -1 -i $6"
	else
		graph="$pre${clip_in}[1:v]overlay=$OVERLAY1_X:$OVERLAY1_Y[a];[a][2:v]overlay=$OVERLAY2_X:$OVERLAY2_Y,format=yuv420p[v]"
		more=
	fi
	# shellcheck disable=SC2086
	taskset -c "$1" ffmpeg -v error -nostdin -y -re -stream_loop -1 -i "$2" -i "$WORK/card.png" -i "$WORK/band.png" \
		$more -filter_complex "$graph" -map "[v]" -map 0:a $X264_FFMPEG $AUDIO_FFMPEG -t "$4" \
		-progress "$WORK/$5.progress" -f flv "$3" 2> "$WORK/$5.ffmpeg.err" &
	FFMPEG_PID=$!
}

# ---- measuring ----

# window_swapped PID_A CPUS_A PID_B CPUS_B: sleeps through the measured window while the two sides, A pinned to
# CPUS_A and B to CPUS_B, trade their CPUs halfway (every thread of each process re-pinned). Two copies of the same
# ffmpeg command, one on each CPU set, differ by up to 3 % here from what else the host runs on those cores; traded
# halfway, each side has each set for half of the window.
window_swapped() {
	half=$((WINDOW / 2))
	sleep "$half"
	taskset -a -p -c "$4" "$1" > /dev/null 2>&1 || true
	taskset -a -p -c "$2" "$3" > /dev/null 2>&1 || true
	sleep $((WINDOW - half))
}

cpu_ticks() { awk '{print $14 + $15}' "/proc/$1/stat" 2>/dev/null || echo 0; }
# "tid ticks name" of every thread of a process, read in one go (the name sits in parentheses and may hold
# spaces; utime and stime are the 12th and 13th fields after it).
thread_ticks() {
	awk '{ o = index($0, "("); c = match($0, /\) [A-Za-z] /); name = substr($0, o + 1, c - o - 1);
		gsub(/ /, "_", name); split(substr($0, c + 2), f, " "); print $1, f[12] + f[13], name }' \
		/proc/$1/task/*/stat 2>/dev/null || true
}
# CPU-seconds per second of each thread name over the window, from two thread_ticks files ($3: how many, default 8).
thread_split() {
	awk -v t="$TICK" -v w="$WINDOW" 'NR == FNR { a[$1] = $2; next } { d[$3] += $2 - ($1 in a ? a[$1] : 0) }
		END { for (n in d) if (d[n] > 0) printf "%.3f %s\n", d[n] / t / w, n }' "$1" "$2" | sort -rn | head -"${3:-8}" |
		awk '{ printf "  %s %s\n", $1, $2 }'
}
ffmpeg_sent() { grep '^frame=' "$WORK/$1.progress" 2>/dev/null | tail -n 1 | awk -F= '{ print $2 + 0 }'; }
rss_mb() { awk '/^VmRSS/ {printf "%.0f", $2 / 1024}' "/proc/$1/status" 2>/dev/null || echo 0; }
load_average() { cut -d' ' -f1-3 /proc/loadavg; }

# min/median/max of the numbers on stdin.
stats3() { sort -g | awk '{ v[NR] = $1 } END { printf "%s/%s/%s", v[1], v[int((NR + 1) / 2)], v[NR] }'; }

# The first recording nginx made for stream key prefix $1.
recording_of() { ls "$WORK"/$1*.flv 2>/dev/null | head -1; }

# Timing of the video packets nginx recorded: packets, reordered (B-frames), dts going backwards, and the frames
# missing from a 30 fps sequence (gaps in the decoding timestamps).
check_recording() {
	f=$(recording_of "$1")
	[ -n "$f" ] || { echo "no recording for $1"; return; }
	ffprobe -v error -select_streams v:0 -show_entries packet=pts,dts -of csv=p=0 "$f" | awk -F, -v n="$1" '
		{ if (NR > 1 && $2 <= last) back++; if (NR > 1 && $2 - last > 50) missing += int(($2 - last) / 33.3667 + 0.5) - 1;
		  if ($1 != $2) re++; last = $2 }
		END { printf "%s recording: %d video packets, %d reordered (B-frames), %d dts not increasing, %d frames missing\n",
			n, NR, re, back, missing }'
}

# The encoder settings libx264 wrote into each recording (its SEI), compared key by key.
x264_options() {
	f=$(recording_of "$1")
	[ -n "$f" ] && strings -n 20 "$f" | grep -m1 'x264 - core' | sed 's/.*options: //' | tr ' ' '\n' | sort
}
compare_x264() {
	x264_options "$1" > "$WORK/$1.opts" || true
	x264_options "$2" > "$WORK/$2.opts" || true
	if [ ! -s "$WORK/$1.opts" ] || [ ! -s "$WORK/$2.opts" ]; then
		echo "x264 settings: not found in the recordings"
	elif cmp -s "$WORK/$1.opts" "$WORK/$2.opts"; then
		echo "x264 settings: identical ($(grep -E '^(bframes|keyint|bitrate|vbv_maxrate|nal_hrd)=' "$WORK/$1.opts" | tr '\n' ' '))"
	else
		echo "x264 settings differ ($1 < > $2):"
		diff "$WORK/$1.opts" "$WORK/$2.opts" | grep '^[<>]' || true
	fi
}

# Writes an nginx configuration with its RTMP module ($RTMP_MODULE where the caller set it) listening on port $1 that
# records every stream under $WORK, in files of unique names unless $2 is "off" (then KEY.flv).
write_nginx_conf() {
	cat > "$WORK/nginx.conf" <<EOF
load_module ${RTMP_MODULE:-/usr/lib/nginx/modules/ngx_rtmp_module.so};
daemon off;
master_process off;
worker_processes 1;
pid $WORK/nginx.pid;
error_log $WORK/error.log warn;
events { worker_connections 64; }
rtmp {
  # The module's access log would default to a system folder a normal user cannot write.
  access_log off;
  server {
    listen 127.0.0.1:$1;
    chunk_size 4096;
    application live { live on; record all; record_path $WORK; record_unique ${2:-on}; }
  }
}
EOF
}
