#!/bin/sh
# Runs the menu-shortcut tests of the window suite on an X server with xdotool.
# Usage: menu-shortcuts-x11.sh <window-tests executable>
set -u
tests=$1
. "$(dirname "$0")/x11-session.sh"

start_xvfb 1366x768
QT_QPA_PLATFORM=xcb "$tests" --gtest_filter='MenuShortcutsX11.*'
