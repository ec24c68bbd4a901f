#!/bin/sh
# Runs the animation memory bench three times (each a process of its own, on the X server in DISPLAY or on an Xvfb
# of its own) and prints min/median/max of the memory added while three animations played and after the last one,
# and of how long the render helper's processes stayed after it, with the load average. With --breakdown among the
# bench options it also prints where the PSS of the peak lies: by process and kind of mapping (min/median/max).
#   pag-memory-bench.sh [build dir [bench options]]
set -eu
build=${1:-build}
[ $# -gt 0 ] && shift
out=$(mktemp)
xvfb=
cleanup() {
	rm -f "$out"
	if [ -n "$xvfb" ]; then kill "$xvfb" 2>/dev/null || true; fi
}
trap cleanup EXIT
if [ -z "${DISPLAY:-}" ]; then
	display=:$((200 + $$ % 500))
	Xvfb "$display" -screen 0 1280x720x24 -nolisten tcp >/dev/null 2>&1 &
	xvfb=$!
	sleep 1
	export DISPLAY=$display
fi
echo "load average: $(cut -d' ' -f1-3 /proc/loadavg)"
for run in 1 2 3; do
	"$build/bin/pag-memory-bench" "$@" 2>/dev/null | grep '^{' >>"$out" || echo "run $run failed"
done
echo "load average: $(cut -d' ' -f1-3 /proc/loadavg)"
python3 - "$out" <<'PY'
import json, statistics, sys
lines = [json.loads(line) for line in open(sys.argv[1])]
rows = [r for r in lines if "breakdown" not in r]
breakdowns = [r["breakdown"] for r in lines if "breakdown" in r]
if not rows:
    sys.exit("no run finished")
def show(label, key, unit="MiB"):
    values = sorted(r[key] for r in rows)
    print(f"{label}: min {values[0]:.1f} / median {statistics.median(values):.1f} / max {values[-1]:.1f} {unit}")
print(f"runs: {len(rows)}; animations played per run: {[r['played'] for r in rows]}; "
      f"processes below the studio at most: {[r['peak_processes'] for r in rows]}")
show("PSS added while playing", "peak_added_pss_mib")
show("RSS added while playing", "peak_added_rss_mib")
show("PSS of the helper's processes while playing", "peak_helper_pss_mib")
show("PSS added right after the last animation", "after_added_pss_mib")
show("PSS added 10 s after the last animation", "after_10s_added_pss_mib")
show("helper's processes gone after the last animation", "helper_gone_s", "s")
if breakdowns:
    def spread(values):
        values = sorted(values + [0.0] * (len(breakdowns) - len(values)))
        return values[0], statistics.median(values), values[-1]
    print("PSS at the peak by process (studio: only what it added) and kind of mapping, MiB, min / median / max;"
          " kinds under 1 MiB summed as (smaller):")
    roles = sorted({role for b in breakdowns for role in b},
                   key=lambda role: -statistics.median(sum(b.get(role, {}).values()) for b in breakdowns))
    for role in roles:
        totals = spread([sum(b[role].values()) for b in breakdowns if role in b])
        print(f"  {role}: {totals[0]:.1f} / {totals[1]:.1f} / {totals[2]:.1f}")
        kinds = {kind for b in breakdowns for kind in b.get(role, {})}
        small = [0.0] * len(breakdowns)
        shown = []
        for kind in kinds:
            values = [b.get(role, {}).get(kind, 0.0) for b in breakdowns]
            if abs(statistics.median(values)) < 1:
                small = [s + v for s, v in zip(small, values)]
            else:
                shown.append((spread(values), kind))
        shown.sort(key=lambda item: -item[0][1])
        for (low, mid, high), kind in shown + [(spread(small), "(smaller)")]:
            print(f"    {kind}: {low:.1f} / {mid:.1f} / {high:.1f}")
PY
