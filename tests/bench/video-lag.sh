#!/usr/bin/env bash
# Renders a 1080p30 canvas of four layers for 60 s (or the seconds given) and prints total and lagged frames.
# Usage: tests/bench/video-lag.sh [build-dir] [seconds]
set -euo pipefail

root="$(cd "$(dirname "$0")/../.." && pwd)"
build="$(cd "${1:-$root/build}" && pwd)"
seconds="${2:-60}"
out="$build/bin/video-lag"

mkdir -p "$build/bin"
cc -std=c11 -O2 -I "$root/vevado" -o "$out" "$root/tests/bench/video-lag.c" \
	-L "$build/lib" -lvevado -Wl,-rpath,"$build/lib" -lpthread
exec "$out" "$seconds"
