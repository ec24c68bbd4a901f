#!/bin/sh
# Runs the wizard's end-to-end case on an Xvfb display of its own (-displayfd, so parallel runs never share one).
set -u
bin=$1
command -v Xvfb >/dev/null 2>&1 || { echo "SKIP: Xvfb is not installed"; exit 77; }
scratch=$(mktemp -d)
trap 'kill "$xvfb_pid" 2>/dev/null; wait 2>/dev/null; rm -rf "$scratch"' EXIT
Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp 3>"$scratch/display" 2>/dev/null &
xvfb_pid=$!
for _ in $(seq 100); do [ -s "$scratch/display" ] && break; sleep 0.1; done
[ -s "$scratch/display" ] || { echo "Xvfb did not start"; exit 1; }
DISPLAY=:$(cat "$scratch/display") QT_QPA_PLATFORM=xcb "$bin" --gtest_filter='WizardRun.StreamingRunLandsInProfile'
