#!/usr/bin/env bash
# A newcomer's first run on a fresh machine: scripts/run starts the service stand-in, the RTMP ingest and the studio
# on a 1366x768 screen; the set-up wizard a first run opens over the login page is cancelled; the printed demo account
# is typed into the login page, which leads to the studio page; a title saved in the broadcast panel lets Start
# Streaming create a live on the stand-in whose picture and sound reach the local ingest, and Stop Streaming ends it;
# the frame's close button ends the studio and scripts/run stops what it started. No file is edited by hand on the
# way. Afterwards no file, log or output holds the demo password, the saved-sign-in key, the live's stream key or any
# token the stand-in handed out.
# Usage: newcomer-x11.sh <tavixlive executable> [folder for the screenshots]
set -u
bin=$1
shots=${2:-}
here="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "$here/../.." && pwd)"
. "$here/../common/studio-x11.sh"

require_tools Xvfb xdotool import compare curl python3 ffmpeg ffprobe timeout
have_nginx_rtmp || { echo "SKIP: nginx with the RTMP module is not installed"; exit 77; }
standin_available || { echo "SKIP: node or the stand-in's npm packages are missing (scripts/setup)"; exit 77; }

port_open() {
	python3 -c "import socket; socket.create_connection(('127.0.0.1', $1), 1).close()" 2>/dev/null
}
# A fresh machine: empty home and configuration (scripts/run's own folder lands in the scratch folder too).
. "$here/../common/scripts-run.sh"
start_scripts_run 1366x768
[ "$(echo $helpers | wc -w)" -eq 2 ] ||
	fail "expected the stand-in, nginx and the studio under scripts/run, found:$helpers $studio"
# A first run opens the set-up wizard over the login page; the newcomer cancels it.
[ -n "$(setup_wizard_window "$studio" 30)" ] || fail "the first run did not open the set-up wizard"
import -window root "$own/wizard.png"
dismiss_setup_wizard "$studio" 1
window_geometry
[ "$WW" -ge 1000 ] && [ "$WH" -ge 600 ] || fail "unexpected frame size ${WW}x${WH}"
sleep 2
import -window root "$own/login.png"

sign_in_demo
sleep 2
import -window root "$own/studio.png"
[ -n "$shots" ] && cp "$own/wizard.png" "$own/login.png" "$own/studio.png" "$shots/"
# The studio page replaced the login page: a good part of the screen changed.
changed=$(compare -metric AE "$own/login.png" "$own/studio.png" null: 2>&1)
python3 -c 'import sys; sys.exit(float(sys.argv[1].split()[0]) < 1366 * 768 / 5)' "$changed" ||
	fail "the screen hardly changed after signing in ($changed pixels)"

# Prints the stand-in's lives as "<vod_key> <stream_key>" lines under "live" and "destroyed" headings.
list_lives() {
	curl -sf "$control/_control/lives" | python3 -c '
import json, sys
lives = json.load(sys.stdin)
for kind in ("live", "destroyed"):
    print(kind)
    for l in lives[kind]:
        print(l["vod_key"], l["stream_key"])'
}

# The host has no saved live settings yet, and the stream button refuses until they are: the broadcast panel right of
# the preview takes a title (at most 20 characters), and Apply stores it on the service. The panel fills itself from
# the service first and refuses Apply until then, so Apply is pressed again until the save goes out.
wait_for_request GET 'broadcast-setting/bt-live-stream-setting-info$' 300 0 ||
	fail "the broadcast panel did not ask for the host's live settings"
title="A newcomer goes live"
type_into "$title" window=TavixBasic name=leTitle
saves=0
for _ in $(seq 10); do
	click_widget window=TavixBasic name=btnApply
	wait_for_request PUT 'broadcast-setting/user-boilerplate-text-proc$' 30 0 && { saves=1; break; }
done
[ "$saves" -eq 1 ] || fail "Apply in the broadcast panel did not save the live settings"
curl -sf "$control/_control/requests" | python3 -c '
import json, sys
saved = [r["body"] for r in json.load(sys.stdin) if r["path"].endswith("user-boilerplate-text-proc")]
sys.exit(0 if saved and saved[-1].get("subject") == sys.argv[1] else 1)' "$title" ||
	fail "the saved live settings do not carry the typed title"

# Start Streaming in the Controls dock: it refuses (without asking the service) until the panel has the save's reply,
# so it is pressed again only while no live was requested; a press after that would stop the stream.
for _ in $(seq 10); do
	click_widget window=TavixBasic "text=Start Streaming"
	wait_for_request POST '/streams$' 30 0 && break
done
wait_for_request POST '/streams$' 1 0 || fail "Start Streaming did not ask the service for a live"
vod_key=""
stream_key=""
for _ in $(seq 300); do
	list_lives >"$own/lives.txt" || fail "no list of lives from the stand-in"
	if [ "$(sed -n '/^live$/,/^destroyed$/p' "$own/lives.txt" | wc -l)" -eq 3 ]; then
		read -r vod_key stream_key < <(sed -n 2p "$own/lives.txt")
		break
	fi
	sleep 0.1
done
[ -n "$stream_key" ] || fail "the stand-in does not list one live: $(cat "$own/lives.txt")"
python3 -c 'import sys; sys.exit(int(sys.argv[1]) <= 2**32)' "$vod_key" || fail "live key $vod_key is not above 2^32"
# The studio keeps the whole 64-bit key: it names it in its log and ends the live by it below.
wait_for_log "Live $vod_key created" 100 || fail "the studio's log does not name live $vod_key"
wait_for_log "==== Streaming Start" 300 || fail "the studio did not start streaming"

# The ingest really receives the stream: a player joins it and keeps what arrives. It gets pictures only from the next
# key frame, which the default encoder settings place up to about 8 s apart, so it listens long enough to hold at
# least one key frame and a good run of pictures after it; stream headers alone name a codec without any picture.
timeout 90 ffmpeg -nostdin -v error -analyzeduration 20000000 -probesize 50000000 \
	-i "rtmp://127.0.0.1:$ingest_port/live/$stream_key" -t 15 -c copy "$own/live.flv" >"$own/ffmpeg.log" 2>&1 ||
	fail "no stream from the ingest: $(tail -n 5 "$own/ffmpeg.log")"
ffprobe -v error -count_packets -show_entries stream=codec_name,nb_read_packets -of csv=p=0 "$own/live.flv" |
	sort >"$own/packets.txt"
python3 - "$own/packets.txt" <<'PY3' || fail "picture or sound missing: $(paste -sd' ' "$own/packets.txt")"
import sys
packets = {}
for line in open(sys.argv[1]):
    codec, count = line.strip().split(",")[:2]
    packets[codec] = int(count)
# Sound for most of the 15 s (about 47 AAC frames a second).
sys.exit(0 if sorted(packets) == ["aac", "h264"] and packets["h264"] > 0 and packets["aac"] >= 300 else 1)
PY3
# The pictures decode cleanly from the first key frame the player got: over 2 s of them at 30 per second.
decoded=$(ffprobe -v error -select_streams v -count_frames -show_entries stream=width,height,nb_read_frames \
	-of csv=p=0 "$own/live.flv" 2>"$own/decode.log")
python3 -c 'import sys; w, h, n = map(int, sys.argv[1].split(",")); sys.exit(not (w > 0 and h > 0 and n >= 60))' \
	"$decoded" 2>/dev/null && [ ! -s "$own/decode.log" ] ||
	fail "the ingest's pictures do not decode ($decoded): $(head -n 5 "$own/decode.log")"
import -window root "$own/live.png"
[ -n "$shots" ] && cp "$own/live.png" "$shots/newcomer-live.png"

# The same button, now Stop Streaming, ends the output and the live on the service.
click_widget window=TavixBasic "text=Stop Streaming"
for _ in $(seq 300); do
	list_lives >"$own/lives.txt" || fail "no list of lives from the stand-in"
	[ "$(sed -n '/^live$/,/^destroyed$/p' "$own/lives.txt" | wc -l)" -eq 2 ] &&
		grep -qx "$vod_key $stream_key" <(sed -n '/^destroyed$/,$p' "$own/lives.txt") && break
	sleep 0.1
done
sed -n '/^live$/,/^destroyed$/p' "$own/lives.txt" | grep -q ' ' && fail "a live is left: $(cat "$own/lives.txt")"
grep -qx "$vod_key $stream_key" <(sed -n '/^destroyed$/,$p' "$own/lives.txt") ||
	fail "live $vod_key was not ended: $(cat "$own/lives.txt")"
wait_for_log "==== Streaming Stop" 300 || fail "the studio did not stop streaming"

# Every token the stand-in handed out; the bearer tokens the studio sent must be among them.
curl -sf "$control/_control/tokens" >"$own/tokens.json" || fail "no token list from the stand-in"
curl -sf "$control/_control/requests" >"$own/requests.json" || fail "no request log from the stand-in"
python3 - "$own/tokens.json" "$own/requests.json" >"$own/tokens.txt" <<'PY2' || fail "token list incomplete"
import json, sys
issued = {t["token"] for t in json.load(open(sys.argv[1]))}
sent = set()
for r in json.load(open(sys.argv[2])):
    auth = r["headers"].get("authorization", "")
    if auth.startswith("Bearer "):
        sent.add(auth[len("Bearer "):])
assert issued, "no token issued"
assert sent, "the studio sent no bearer token"
assert sent <= issued, "bearer tokens the stand-in did not issue: %s" % (sent - issued)
print("\n".join(sorted(issued)))
PY2

# The frame's close button ends the studio once its question is answered; scripts/run follows with the studio's
# status and stops its helpers.
click_widget window=TavixBasic in=frame_Titlebar name=exitButton
answer_frame_close_question
i=0
while kill -0 "$run_pid" 2>/dev/null; do
	i=$((i + 1))
	[ $i -gt 300 ] && fail "scripts/run did not end after the studio was closed"
	sleep 0.1
done
wait "$run_pid"
status=$?
run_pid=""
[ "$status" -eq 0 ] || fail "scripts/run ended with $status"
for pid in $helpers $studio; do
	kill -0 "$pid" 2>/dev/null && fail "process $pid ($(cat /proc/$pid/comm 2>/dev/null)) still runs"
done
for port in "$https_port" "$ingest_port" "${control##*:}"; do
	port_open "$port" && fail "port $port still open"
done
kill "$tail_pid" 2>/dev/null
wait "$tail_pid" 2>/dev/null
tail_pid=""
grep -q "QObject::connect" "$own/run.log" && fail "connection warning at exit: $(grep QObject::connect "$own/run.log")"

ini="$base/tavix.ini"
[ "$(stat -c %a "$ini")" = 600 ] || fail "tavix.ini has mode $(stat -c %a "$ini")"

# No secret in clear anywhere: the demo password, the live's stream key (the studio's log masks it), the saved-sign-in
# key and every issued token. tavix.ini's saved values are envelopes, in which the clear text never appears.
# scripts/run prints the password once, on purpose.
{
	printf '%s\n' "$demo_password" "$stream_key"
	sed -n 's/^Key=//p' "$root/frontend/data/credential-cipher.ini"
	cat "$own/tokens.txt"
} | grep -v '^$' >"$own/secrets.txt"
grep -v '^Demo account:' "$own/run.log" >"$own/run-rest.log"
found=$(grep -rlaF -f "$own/secrets.txt" "$XDG_CONFIG_HOME" "$HOME" "$TMPDIR" "$XDG_RUNTIME_DIR" \
	"$own/run-rest.log" "$own/standin.log" 2>/dev/null)
[ -z "$found" ] || fail "a secret is written in clear in: $found"
[ "$(grep -cF "$demo_password" "$own/run.log")" -eq 1 ] || fail "the password shows up in more than the banner"
echo "PASS: a newcomer signs in with the printed account and goes live on the local ingest; nothing left running," \
	"no secret in clear"
exit 0
