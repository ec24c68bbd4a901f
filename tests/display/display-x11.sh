#!/bin/sh
# Runs a test program on a real X server (Xvfb): the display widget tests, where the engine presents into the widget's
# own X11 window and the tests read the pixels back from that window, or another suite's X-only tests. Exits 77
# (skipped) when Xvfb or xdotool is missing.
# Usage: display-x11.sh <test executable> [its arguments]
set -u

tests=$1
shift
. "$(dirname "$0")/../common/studio-x11.sh"
require_tools Xvfb xdotool

start_xvfb 1024x768
QT_QPA_PLATFORM=xcb "$tests" "$@" || fail "display widget tests failed on X11"
exit 0
