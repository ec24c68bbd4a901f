#!/bin/sh
# Kills a process that saves a large scene collection over and over (SIGKILL at random moments) and checks after
# every kill that the collection (or its ".bak" copy) still loads complete.
#   tests/bench/collection-kill.sh [BUILD_DIR] [KILLS] [SOURCES]
# Prints the number of kills and of failed loads; exits 1 when any load failed.
set -eu

build=${1:-build}
kills=${2:-300}
sources=${3:-5000}
helper="$build/bin/collection-kill-helper"
[ -x "$helper" ] || { echo "missing $helper (build the collections-tests target)" >&2; exit 2; }

dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
file="$dir/killed.json"
failures=0
i=0
while [ "$i" -lt "$kills" ]; do
	"$helper" save "$file" "$sources" >/dev/null &
	pid=$!
	# 5-99 ms: lands anywhere from the middle of the first write to later rounds.
	sleep "$(printf '0.%03d' $(( (i * 37) % 95 + 5 )))"
	kill -9 "$pid" 2>/dev/null || true
	wait "$pid" 2>/dev/null || true
	if ! "$helper" check "$file" "$sources"; then
		# Killed before the very first write finished: nothing existed yet, which is not a broken file.
		if [ -e "$file" ] || [ -e "$file.bak" ]; then
			failures=$((failures + 1))
			echo "kill $i: collection does not load" >&2
		fi
	fi
	i=$((i + 1))
done
echo "kills: $kills, failed loads: $failures"
[ "$failures" -eq 0 ]
