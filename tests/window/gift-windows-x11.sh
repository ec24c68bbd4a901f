#!/bin/sh
# The gift windows during a live on a 1366x768 desktop with a window manager, with or without a compositing manager:
# before any donation neither the gift list nor an empty banner is on screen; a donation shows its row; both windows
# stay inside the studio's central area, off its docks (the live panel, the controls), and paint nothing beyond their rows and boxes (nothing black where they are empty, also
# once the compositing manager has gone); a click on Stop Streaming, found by its text, reaches it and ends the live;
# after it the gift windows are gone.
# Usage: gift-windows-x11.sh <tavixlive executable> openbox|openbox+xcompmgr   (77: a tool is missing)
set -u

bin=$1
export TAVIX_X11_DESKTOP=$2
fail_tag=$2
. "$(dirname "$0")/x11-session.sh"
require_tools curl python3 openbox
[ "$2" = openbox ] || require_tools xcompmgr
have_nginx_rtmp || { echo "SKIP: nginx with the RTMP module is not installed"; exit 77; }

# A small, light stream to a local ingest, which the stand-in hands out as the live's push address.
write_light_stream_profile
start_ingest gifts
standin_args="--rtmp-url rtmp://127.0.0.1:$port/live"

# Waits up to $1 tenths of a second for a window of the studio whose class is $2; fails the test with $3 when none
# shows.
wait_for_studio_window() {
	wsw_i=0
	until [ -n "$(studio_windows_of "$2")" ]; do
		wsw_i=$((wsw_i + 1))
		[ $wsw_i -gt "$1" ] && fail "$3"
		sleep 0.1
	done
}

# The key of the stand-in's only running live (nothing when there is not exactly one), or "ended" once there is
# none running and the live $1 is among the ended ones.
live_state() {
	curl -sf "$STANDIN_HTTP/_control/lives" | python3 -c '
import json, sys
lives = json.load(sys.stdin)
running = [str(l["vod_key"]) for l in lives["live"]]
ended = [str(l["vod_key"]) for l in lives["destroyed"]]
if len(running) == 1:
    print(running[0])
elif not running and sys.argv[1] in ended:
    print("ended")' "${1:-}"
}

# Fails unless the window of class $1 lies inside the studio's central area (around the preview, without the docks).
check_inside_studio() {
	rect=$(studio_windows_of "$1" | head -n 1)
	[ -n "$rect" ] || fail "no $1 on screen"
	set -- "$1" $rect
	[ "$2" -ge "$AX" ] && [ "$3" -ge "$AY" ] && [ $(($2 + $4)) -le $((AX + AW)) ] && [ $(($3 + $5)) -le $((AY + AH)) ] ||
		fail "$1 at $2,$3 ${4}x$5 reaches past the studio area $AX,$AY ${AW}x$AH"
}

start_xvfb 1366x768
start_studio

go_live "Gifts over the studio" "text=Start Streaming"
vod_key=""
for _ in $(seq 100); do
	vod_key=$(live_state)
	[ -n "$vod_key" ] && break
	sleep 0.1
done
[ -n "$vod_key" ] || fail "the stand-in has no live"

find_widget 20 window=TavixBasic in=page_zoz name=centralwidget || fail "no studio area"
AX=$X AY=$Y AW=$WIDTH AH=$HEIGHT
find_widget 20 "text=Stop Streaming" || fail "no Stop Streaming button"
stop_x=$((X + WIDTH / 2)) stop_y=$((Y + HEIGHT / 2))
colour_before=$(pixel_at "$stop_x" "$stop_y")

# On air without a donation: the banner comes with the live's ranking (three donors at the stand-in), the list stays
# away until it has a row.
wait_for_studio_window 100 EffectBWidget "the banner did not show the live's ranking"
check_inside_studio EffectBWidget
[ -z "$(studio_windows_of EffectLWindow)" ] || fail "the gift list is on screen without a gift: $(studio_windows_of EffectLWindow)"

curl -sf -X POST -H 'Content-Type: application/json' "$STANDIN_HTTP/_control/chat/emit" -d "{
	\"vod_key\": \"$vod_key\", \"scenario\": \"donation\", \"nick\": \"Gift giver\",
	\"gift\": {\"count\": 30, \"name\": \"Heart\", \"effect\": \"$STANDIN_HTTP/assets/gifts/3/anim.gif\",
		\"display_type\": 1, \"key\": \"x11-gift\", \"combo\": 2, \"duration\": 60000}}" >"$scratch/emit.json" ||
	fail "the stand-in did not take the donation"
grep -q '"sent":1' "$scratch/emit.json" || fail "the donation reached no chat: $(cat "$scratch/emit.json")"
wait_for_studio_window 150 EffectLWindow "the donation's row did not show"
find_widget 20 class=GifEffectItem || fail "the gift list shows no row"
check_inside_studio EffectLWindow
sleep 1
import -window root "$scratch/donation.png"
[ "$(pixel_at "$stop_x" "$stop_y")" = "$colour_before" ] ||
	fail "the gift windows paint over Stop Streaming ($(pixel_at "$stop_x" "$stop_y"), was $colour_before)"
if [ "$2" = openbox+xcompmgr ]; then
	# Without the compositing manager, see-through windows would show black wherever they are empty.
	stop_compositor
	sleep 1
	[ "$(pixel_at "$stop_x" "$stop_y")" = "$colour_before" ] ||
		fail "with the compositing manager gone, Stop Streaming is painted over ($(pixel_at "$stop_x" "$stop_y"))"
fi

# A click on Stop Streaming, where the gift list window lay before it was cut to its rows, ends the live.
click_widget "text=Stop Streaming"
wait_for_log "==== Streaming Stop" 100 || fail "the click on Stop Streaming did not stop the stream"
i=0
until [ "$(live_state "$vod_key")" = ended ]; do
	i=$((i + 1))
	[ $i -gt 100 ] && fail "the live $vod_key was not ended on the service"
	sleep 0.1
done
i=0
until [ -z "$(studio_windows_of EffectLWindow)$(studio_windows_of EffectBWidget)" ]; do
	i=$((i + 1))
	[ $i -gt 50 ] && fail "gift windows stayed after the live: $(studio_probe windows)"
	sleep 0.1
done

close_studio
echo "PASS ($2)"
exit 0
