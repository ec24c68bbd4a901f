#!/bin/sh
# Runs the wizard's end-to-end case and its layout case on a 1366x768 X server of its own, with the desktop of the X11
# tests.
set -u
bin=$1
. "$(dirname "$0")/../common/studio-x11.sh"
require_tools Xvfb xdotool python3
start_xvfb 1366x768
QT_QPA_PLATFORM=xcb "$bin" --gtest_filter='WizardRun.StreamingRunLandsInProfile:WizardPages.EveryPageGivesItsTextsAndButtonsTheirRoom'
