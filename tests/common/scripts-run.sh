# The studio as scripts/run starts it for a host, under Xvfb: sourced after studio-x11.sh (which it needs, and
# standin.sh). A fresh home and configuration, with scripts/run's own folder in the scratch folder; the clean-up
# asks scripts/run to quit (it asks the studio and stops the rest) and ends the studio if it hangs; a failure prints
# the ends of scripts/run's output and the studio's log. $own is the test's folder.
export HOME="$scratch/home" TMPDIR="$scratch/tmp"
mkdir -p "$HOME" "$TMPDIR"
own="$scratch/test"
mkdir -p "$own"
run_pid=""
tail_pid=""
studio=""
helpers=""
cleanup_scripts_run() {
	if [ -n "$run_pid" ] && kill -0 "$run_pid" 2>/dev/null; then
		kill -TERM "$run_pid" 2>/dev/null
		for _ in $(seq 100); do kill -0 "$run_pid" 2>/dev/null || break; sleep 0.1; done
		[ -n "$studio" ] && kill -9 "$studio" 2>/dev/null
	fi
	[ -n "$tail_pid" ] && kill "$tail_pid" 2>/dev/null
	cleanup
}
trap cleanup_scripts_run EXIT

fail() {
	echo "FAIL: $*"
	echo "--- scripts/run output"
	tail -n 40 "$own/run.log" 2>/dev/null
	echo "--- studio log"
	tail -n 40 "$logs"/*.txt 2>/dev/null
	exit 1
}

# Starts an X server of $1 (WxH) and scripts/run on free ports, and waits for the frame. Sets work (scripts/run's
# folder, which goes when it ends: the stand-in's output is followed into $own/standin.log), control and
# STANDIN_HTTP (the stand-in's control address, which the request helpers of studio-x11.sh ask), demo_id and
# demo_password (the account scripts/run prints), studio (the studio's process) and helpers (the other processes
# scripts/run started: the stand-in and nginx).
start_scripts_run() {
	https_port=$(free_port)
	ingest_port=$(free_port)
	start_xvfb "$1"
	TAVIX_BIN="$bin" TAVIX_STANDIN_PORT=$https_port TAVIX_INGEST_PORT=$ingest_port \
		bash "$root/scripts/run" --multi --disable-updater >"$own/run.log" 2>&1 &
	run_pid=$!

	work=""
	for _ in $(seq 300); do
		work=$(ls -d "$TMPDIR"/tavix-run.* 2>/dev/null | head -n 1)
		[ -n "$work" ] && [ -s "$work/standin.json" ] && break
		kill -0 "$run_pid" 2>/dev/null || fail "scripts/run ended early"
		sleep 0.1
	done
	[ -s "$work/standin.json" ] || fail "the service stand-in did not start"
	tail -n +1 -F "$work/standin.log" >"$own/standin.log" 2>/dev/null &
	tail_pid=$!
	control=$(sed -n 's/.*"http":"\([^"]*\)".*/\1/p' "$work/standin.json")
	[ -n "$control" ] || fail "no control address in $(cat "$work/standin.json")"
	STANDIN_HTTP=$control

	for _ in $(seq 300); do
		grep -q '^Demo account:' "$own/run.log" && break
		sleep 0.1
	done
	demo_id=$(sed -n 's/^Demo account: *id \([^,]*\), password \([^ ]*\).*/\1/p' "$own/run.log")
	demo_password=$(sed -n 's/^Demo account: *id \([^,]*\), password \([^ ]*\).*/\2/p' "$own/run.log")
	[ -n "$demo_id" ] && [ -n "$demo_password" ] || fail "no demo account printed"

	window=$(wait_for_window 60 --all --onlyvisible --name '^TavixLive$')
	[ -n "$window" ] || fail "the studio's frame did not appear"
	for pid in $(ps -o pid= --ppid "$run_pid"); do
		case "$(cat "/proc/$pid/comm" 2>/dev/null)" in
		node | nginx) helpers="$helpers $pid" ;;
		*) studio=$pid ;;
		esac
	done
	[ -n "$studio" ] || fail "no studio under scripts/run"
}

# Signs the demo account in on the login page: the "ID" mode, the two fields, then "Sign in". A click given while
# the frame still settles (after the wizard, say) can be lost; a user clicks again.
sign_in_demo() {
	for attempt in 1 2 3; do
		click_widget window=TavixBasic name=frameID
		for _ in $(seq 1 25); do
			find_widget 1 window=TavixBasic name=leID && [ "$ENABLED" = 1 ] && [ "$EXPOSED" = 1 ] && break 2
			sleep 0.2
		done
		echo "the ID field did not show after click $attempt on the ID mode at $X,$Y ${WIDTH}x$HEIGHT;" \
			"the studio's windows:"
		studio_probe windows
	done
	type_into "$demo_id" window=TavixBasic name=leID
	type_into "$demo_password" window=TavixBasic name=lePwd
	sleep 1
	click_widget window=TavixBasic name=pushButtonLogin
	wait_for_log "Signed in to the service" 300 || fail "the demo account did not sign in"
}
