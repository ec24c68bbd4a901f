#!/bin/sh
# Studio mode during a live on a laptop's screen ($2, WxH): the banner of the live's best donors keeps to the
# program view, off the Transition button, its options, the quick transitions and the T-bar, and the preview and
# program views keep a usable share of the studio area's height beside the default docks.
# Usage: studio-mode-live-x11.sh <tavixlive executable> [WxH] [screenshot]   (77: a tool is missing)
set -u
bin=$1
screen_size=${2:-1366x768}
shot=${3:-}
fail_tag=$screen_size
. "$(dirname "$0")/x11-session.sh"
have_nginx_rtmp || { echo "SKIP: nginx with the RTMP module is not installed"; exit 77; }

write_light_stream_profile
# A collection as a first start makes it: one scene, the three quick transitions under the Transition button.
cat >"$collections/Untitled.json" <<'JSON'
{
    "name": "Untitled",
    "current_scene": "Scene",
    "current_program_scene": "Scene",
    "current_transition": "Fade",
    "transition_duration": 300,
    "scene_order": [{"name": "Scene"}],
    "quick_transitions": [
        {"name": "Cut", "duration": 300, "id": 1, "fade_to_black": false, "hotkeys": []},
        {"name": "Fade", "duration": 300, "id": 2, "fade_to_black": false, "hotkeys": []},
        {"name": "Fade", "duration": 300, "id": 3, "fade_to_black": true, "hotkeys": []}
    ],
    "sources": [
        {"name": "Scene", "id": "scene", "settings": {"id_counter": 1, "items": [
            {"name": "Colour", "id": 1, "visible": true, "pos": {"x": 0.0, "y": 0.0},
             "scale": {"x": 1.0, "y": 1.0}, "alignment": 5}]}},
        {"name": "Colour", "id": "color_source", "settings": {"color": 4279263456, "width": 640, "height": 360}}
    ]
}
JSON
start_ingest studio-live
standin_args="--rtmp-url rtmp://127.0.0.1:$port/live"

start_xvfb "$screen_size"
start_studio --studio-mode
wait_for_log "Switched to Preview/Program mode" || fail "the studio did not start in studio mode"

# The live, its settings saved once in the broadcast panel.
go_live "Studio mode on air" window=TavixBasic in=controlsDock name=streamButton

# The banner comes with the live's ranking (three donors at the stand-in).
i=0
until [ -n "$(studio_windows_of EffectBWidget)" ]; do
	i=$((i + 1))
	[ $i -gt 150 ] && fail "the banner did not show the live's ranking"
	sleep 0.1
done
sleep 1
[ -n "$shot" ] && import -window root "$shot"
set -- $(studio_windows_of EffectBWidget | head -n 1)
BX=$1 BY=$2 BW=$3 BH=$4
echo "banner: $BX,$BY ${BW}x$BH"

find_widget 10 window=TavixBasic name=programView || fail "no program view"
echo "program view: $X,$Y ${WIDTH}x$HEIGHT"
program_h=$HEIGHT
[ "$BX" -ge "$X" ] && [ "$BY" -ge "$Y" ] && [ $((BX + BW)) -le $((X + WIDTH)) ] && [ $((BY + BH)) -le $((Y + HEIGHT)) ] ||
	fail "the banner at $BX,$BY ${BW}x$BH reaches past the program view $X,$Y ${WIDTH}x$HEIGHT"

# Fails when the widget found last overlaps the banner.
off_banner() {
	[ $((X + WIDTH)) -le "$BX" ] || [ "$X" -ge $((BX + BW)) ] || [ $((Y + HEIGHT)) -le "$BY" ] ||
		[ "$Y" -ge $((BY + BH)) ] || fail "the banner at $BX,$BY ${BW}x$BH covers $1 at $X,$Y ${WIDTH}x$HEIGHT"
}
find_widget 10 window=TavixBasic in=ZOZBasic text=Transition || fail "no Transition button"
off_banner "the Transition button"
for control in transitionOptionsButton quickTransitionAddButton tBar; do
	find_widget 10 window=TavixBasic "name=$control" || fail "no $control"
	off_banner "$control"
done
for quick in "Cut" "Fade (300ms)"; do
	find_widget 10 window=TavixBasic in=ZOZBasic "text=$quick" && off_banner "the quick transition '$quick'"
done

# Each view keeps at least a fifth of the studio area's height.
find_widget 10 window=TavixBasic in=ZOZBasic name=centralwidget || fail "no studio area"
area_h=$HEIGHT
find_widget 10 window=TavixBasic name=preview || fail "no preview"
preview_h=$HEIGHT
echo "studio area height $area_h, preview $preview_h, program $program_h"
for view in "preview $preview_h" "program $program_h"; do
	set -- $view
	[ $(($2 * 5)) -ge "$area_h" ] || fail "the $1 view is $2 high in a studio area $area_h high"
done

click_widget window=TavixBasic in=controlsDock name=streamButton
wait_for_log "==== Streaming Stop" 100 || fail "the stream did not stop"
close_studio
echo "PASS ($screen_size): the banner keeps to the program view, off the studio mode controls"
exit 0
