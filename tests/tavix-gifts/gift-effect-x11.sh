#!/bin/bash
# Takes the picture of the overlay playing an alpha-layout donation under an X server of its own:
#   gift-effect-x11.sh <tavix-gifts-tests binary> <picture.png>
# Skips (77) without Xvfb or ffmpeg.
set -u
bin=$1
out=$2
for tool in Xvfb ffmpeg; do
	command -v "$tool" >/dev/null 2>&1 || { echo "SKIP: $tool is not installed"; exit 77; }
done
scratch=$(mktemp -d)
xvfb_pid=""
cleanup() {
	[ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null
	wait 2>/dev/null
	rm -rf "$scratch"
}
trap cleanup EXIT
Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp 3>"$scratch/display" >"$scratch/xvfb.log" 2>&1 &
xvfb_pid=$!
i=0
until [ -s "$scratch/display" ]; do
	i=$((i + 1))
	[ $i -gt 100 ] && { echo "Xvfb did not start"; exit 1; }
	sleep 0.1
done
export DISPLAY=":$(head -n 1 "$scratch/display")"
export QT_QPA_PLATFORM=xcb
export XDG_RUNTIME_DIR="$scratch/runtime"
mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
TAVIX_GIFTS_SHOT="$out" "$bin" --gtest_filter='*ShotOfTheOverlay*' || exit 1
[ -s "$out" ] || { echo "no picture written"; exit 1; }
echo "wrote $out"
