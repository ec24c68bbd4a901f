#!/bin/sh
# Takes the picture of the overlay playing an alpha-layout donation under an X server of its own, with the desktop of
# the X11 tests:
#   gift-effect-x11.sh <tavix-gifts-tests binary> <picture.png>
# Skips (77) without Xvfb or ffmpeg.
set -u
bin=$1
out=$2
. "$(dirname "$0")/../common/studio-x11.sh"
require_tools Xvfb xdotool python3 ffmpeg
start_xvfb 1280x800
TAVIX_GIFTS_SHOT="$out" QT_QPA_PLATFORM=xcb "$bin" --gtest_filter='*ShotOfTheOverlay*' || exit 1
[ -s "$out" ] || fail "no picture written"
echo "wrote $out"
