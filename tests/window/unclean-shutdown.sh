#!/bin/sh
# A studio killed with SIGKILL leaves its sentinel behind: the next start must report the unclean shutdown
# (and the first start, on a fresh configuration, must not). Usage: unclean-shutdown.sh <tavixlive executable>
set -u

bin=$1
scratch=$(mktemp -d)
pid=""
export TAVIX_STANDIN_DIR="${TAVIX_STANDIN_DIR:-$(cd "$(dirname "$0")/../../service-standin" && pwd)}"
. "$(dirname "$0")/../common/standin.sh"
cleanup() {
	[ -n "$pid" ] && kill -9 "$pid" 2>/dev/null
	stop_standin
	wait 2>/dev/null
	rm -rf "$scratch"
}
trap cleanup EXIT

export XDG_CONFIG_HOME="$scratch/config"
export XDG_RUNTIME_DIR="$scratch/runtime"
export QT_QPA_PLATFORM=offscreen
mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
logs="$XDG_CONFIG_HOME/tavixlive/logs"

# The start-up's version check needs the service: without an answer the program would end by itself.
standin_available || { echo "SKIP: the service stand-in cannot run (node or its packages missing)"; exit 77; }
start_standin >/dev/null || { echo "FAIL: the service stand-in did not start"; exit 1; }
mkdir -p "$XDG_CONFIG_HOME/tavixlive"
write_standin_service_ini "$XDG_CONFIG_HOME/tavixlive/tavix.ini"

# Waits up to 60 s for a log line matching $1.
wait_for_line() {
	i=0
	until grep -q "$1" "$logs"/*.txt 2>/dev/null; do
		i=$((i + 1))
		[ $i -gt 600 ] && return 1
		sleep 0.1
	done
}

"$bin" --disable-updater >"$scratch/first.out" 2>&1 &
pid=$!
wait_for_line "Startup complete" || { echo "FAIL: the first run did not start"; cat "$scratch/first.out"; exit 1; }
if grep -q "Unclean shutdown detected" "$logs"/*.txt; then
	echo "FAIL: a fresh configuration reported an unclean shutdown"
	exit 1
fi
kill -9 "$pid"
wait "$pid" 2>/dev/null
pid=""

# The second run asks whether to start in safe mode; the question is left open and the run killed.
"$bin" --disable-updater >"$scratch/second.out" 2>&1 &
pid=$!
wait_for_line "\[Safe Mode\] Unclean shutdown detected!" || {
	echo "FAIL: the run after SIGKILL did not report the unclean shutdown"
	tail -n 20 "$logs"/*.txt
	exit 1
}
[ "$(ls "$logs" | wc -l)" -eq 2 ] || { echo "FAIL: expected one log file per run"; ls "$logs"; exit 1; }
echo "PASS: unclean shutdown detected after SIGKILL"
exit 0
