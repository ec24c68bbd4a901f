#!/bin/sh
# Starts the studio under Xvfb (cancelling the set-up wizard of its first run) with a profile whose basic.ini binds
# F9 to "enable studio mode", presses F9 with xdotool and waits for the hotkey's log line. Exits 77 (skipped) when
# Xvfb or xdotool is missing.
# Usage: test-hotkeys-window-x11.sh <tavixlive executable>
set -u

bin=$1
. "$(dirname "$0")/../common/studio-x11.sh"
require_tools Xvfb xdotool

profile="$base/basic/profiles/Untitled"
mkdir -p "$profile"
cat >"$profile/basic.ini" <<'INI'
[General]
Name=Untitled

[Hotkeys]
ZOZBasic.EnablePreviewProgram={"bindings":[{"key":"ZOZ_KEY_F9"}]}
INI

start_xvfb 1280x800
start_studio

i=0
while :; do
	focus_studio
	xdotool key F9 >/dev/null 2>&1
	if grep -q "Enabling preview program due to hotkey" "$logs"/*.txt 2>/dev/null; then
		break
	fi
	i=$((i + 1))
	if [ $i -gt 120 ]; then
		fail "F9 did not trigger the studio-mode hotkey"
	fi
	sleep 0.25
done

echo "hotkey triggered"
close_studio
exit 0
