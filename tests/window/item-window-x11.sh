#!/bin/sh
# The item window opened during a live from the profile menu, under a stacking window manager (with or without a
# compositing manager): it comes in front of the studio with the focus, the first time and again after it was closed
# (the menu's opener makes it without a parent, so nothing but the studio's own step puts it over the frame).
# Usage: item-window-x11.sh <tavixlive executable> openbox|openbox+xcompmgr   (77: a tool is missing)
set -u

bin=$1
export TAVIX_X11_DESKTOP=$2
fail_tag=$2
. "$(dirname "$0")/x11-session.sh"
require_tools curl python3 openbox
[ "$2" = openbox ] || require_tools xcompmgr
have_nginx_rtmp || { echo "SKIP: nginx with the RTMP module is not installed"; exit 77; }

write_light_stream_profile
start_ingest items
standin_args="--rtmp-url rtmp://127.0.0.1:$port/live"

# The X window (decimal) of the studio's visible window of class $1, nothing while there is none.
studio_window_id() {
	studio_probe windows | while read -r wi_id wi_class _; do
		[ "$wi_class" = "$1" ] && { echo "$wi_id"; break; }
	done
}

# Opens the item window through the profile menu and checks, for about two seconds once it shows, that it is the
# topmost client with the focus.
open_items_and_check() {
	click_widget name=pushButton_Profile
	click_widget window=MyInfoWindow name=btnItem
	i=0
	until items=$(studio_window_id ItemWindow) && [ -n "$items" ]; do
		i=$((i + 1))
		[ $i -gt 100 ] && fail "the item window did not show ($1)"
		sleep 0.1
	done
	sleep 0.5
	checks=0
	while [ $checks -lt 10 ]; do
		set -- "$1" $(stacking_top_and_focus)
		[ "$2" = "$items" ] || fail "the item window is not the topmost window $1 (topmost: $2, the item window: $items)"
		[ "$3" = "$items" ] || fail "the item window does not have the focus $1 (active: $3, the item window: $items)"
		checks=$((checks + 1))
		sleep 0.2
	done
}

start_xvfb 1280x720
start_studio
go_live "Items over the studio" "text=Start Streaming"

open_items_and_check "when first opened"
click_widget window=ItemWindow name=pushButton_7
i=0
until [ -z "$(studio_window_id ItemWindow)" ]; do
	i=$((i + 1))
	[ $i -gt 50 ] && fail "the item window stayed after its close button"
	sleep 0.1
done
open_items_and_check "when opened again"
import -window root "$scratch/items.png"

click_widget window=ItemWindow name=pushButton_7
click_widget "text=Stop Streaming"
wait_for_log "==== Streaming Stop" 100 || fail "the click on Stop Streaming did not stop the stream"
close_studio
echo "PASS ($2)"
exit 0
