#!/bin/sh
# Runs the gift effect memory bench three times (each a process of its own) and prints min/median/max of the peak
# and of what stayed after the first and the second play, with the load average.
#   gift-effect-memory.sh [build dir]
set -eu
build=${1:-build}
out=$(mktemp)
trap 'rm -f "$out"' EXIT
echo "load average: $(cut -d' ' -f1-3 /proc/loadavg)"
for run in 1 2 3; do
	"$build/bin/gift-effect-memory" 2>/dev/null | grep '^{' >>"$out"
done
echo "load average: $(cut -d' ' -f1-3 /proc/loadavg)"
python3 - "$out" <<'PY'
import json, statistics, sys
rows = [json.loads(line) for line in open(sys.argv[1])]
def show(label, values):
    values = sorted(values)
    print(f"{label}: min {values[0]:.1f} / median {statistics.median(values):.1f} / max {values[-1]:.1f} MiB")
for play in (1, 2):
    mine = [r for r in rows if r.get("play") == play]
    if not all(r["completed"] for r in mine):
        print(f"play {play}: not every run played to its end")
    show(f"play {play} peak added", [r["peak_added_mib"] for r in mine])
    show(f"play {play} after, added", [r["after_added_mib"] for r in mine])
    show(f"play {play} after, added (own anonymous)", [r["after_added_anon_mib"] for r in mine])
PY
