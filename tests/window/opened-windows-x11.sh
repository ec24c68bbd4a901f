#!/bin/sh
# Windows the host opens during a live, under a stacking window manager (with or without a compositing manager): the
# item window from the profile menu, the first time and again after it was closed, the chat's viewer list and, from
# one of its rows, the viewer's name card. Each comes in front of the studio with the focus (the item window from
# the menu and the name card are made without a parent, so nothing but the studio's own step puts them over the
# frame).
# Usage: opened-windows-x11.sh <tavixlive executable> openbox|openbox+xcompmgr   (77: a tool is missing)
set -u

bin=$1
export TAVIX_X11_DESKTOP=$2
fail_tag=$2
. "$(dirname "$0")/x11-session.sh"
require_tools curl python3 openbox
[ "$2" = openbox ] || require_tools xcompmgr
have_nginx_rtmp || { echo "SKIP: nginx with the RTMP module is not installed"; exit 77; }

write_light_stream_profile
start_ingest opened
standin_args="--rtmp-url rtmp://127.0.0.1:$port/live"

# Waits for the studio's window of class $1 (the $2) and checks, for about two seconds once it shows, that it is
# the topmost client with the focus.
check_opened_in_front() {
	i=0
	until shown=$(studio_window_ids_of "$1" | head -n 1) && [ -n "$shown" ]; do
		i=$((i + 1))
		[ $i -gt 100 ] && fail "$2 did not show"
		sleep 0.1
	done
	sleep 0.5
	check_in_front "$shown" 2 "$2"
}

start_xvfb 1280x720
start_studio
go_live "Windows over the studio" "text=Start Streaming"

click_widget name=pushButton_Profile
click_widget window=MyInfoWindow name=btnItem
check_opened_in_front ItemWindow "the item window"
click_widget window=ItemWindow name=pushButton_7
i=0
until [ -z "$(studio_window_ids_of ItemWindow)" ]; do
	i=$((i + 1))
	[ $i -gt 50 ] && fail "the item window stayed after its close button"
	sleep 0.1
done
click_widget name=pushButton_Profile
click_widget window=MyInfoWindow name=btnItem
check_opened_in_front ItemWindow "the item window opened again"
click_widget window=ItemWindow name=pushButton_7

click_widget name=pushButton_Viewer
check_opened_in_front ChatUserWindow "the viewer list"
click_widget window=ChatUserWindow name=overlay
check_opened_in_front NameCardWindow "the name card"
import -window root "$scratch/opened.png"

click_widget window=NameCardWindow name=pushButton_close
click_widget window=ChatUserWindow name=btnClose
click_widget "text=Stop Streaming"
wait_for_log "==== Streaming Stop" 100 || fail "the click on Stop Streaming did not stop the stream"
close_studio
echo "PASS ($2)"
exit 0
