#!/bin/sh
# Runs the display widget tests on a real X server (Xvfb), where the engine presents into the widget's own X11 window
# and the tests read the pixels back from that window. Exits 77 (skipped) when Xvfb or xdotool is missing.
# Usage: display-x11.sh <display-tests executable>
set -u

tests=$1
. "$(dirname "$0")/../common/studio-x11.sh"
require_tools Xvfb xdotool

start_xvfb 1024x768
QT_QPA_PLATFORM=xcb "$tests" || fail "display widget tests failed on X11"
exit 0
