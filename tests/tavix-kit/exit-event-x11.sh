#!/bin/sh
# A kit page hears the studio's exit every time: a page from a local server tells a local listener of its zozExit,
# and ten exits of the studio (by SIGTERM, or by the Controls dock's Exit) give ten events, each named by the page's
# source in the log.
# Usage: exit-event-x11.sh <tavixlive executable> term|exit   (77: a tool is missing)
set -u

bin=$1
how=$2
fail_tag=$how
. "$(dirname "$0")/../window/x11-session.sh"
require_tools python3

# As root the web engine cannot sandbox its pages; the test turns the sandbox off there, as a root user would have to.
[ "$(id -u)" -eq 0 ] && export QTWEBENGINE_DISABLE_SANDBOX=1

# The page's server and the listener in one: GET / serves the page, GET /told?run=N is what the page sends on exit
# (each one is written to told.txt).
port_file="$scratch/page-port"
python3 - "$scratch/told.txt" "$port_file" >"$scratch/listener.log" 2>&1 <<'PY' &
import http.server, sys
told, port_file = sys.argv[1], sys.argv[2]
PAGE = b"""<!doctype html><html><body style="background: rgba(0,0,0,0)"><script>
const run = new URLSearchParams(location.search).get('run');
window.addEventListener('zozExit', () => {
	const request = new XMLHttpRequest();
	request.open('GET', '/told?run=' + run, false);
	request.send();
	console.error('EXIT run ' + run);
});
console.error('READY run ' + run);
</script></body></html>"""
class Handler(http.server.BaseHTTPRequestHandler):
    def do_GET(self):
        if self.path.startswith("/told?"):
            with open(told, "a") as f:
                f.write(self.path + "\n")
            body = b"ok"
        else:
            body = PAGE
        self.send_response(200)
        self.send_header("Content-Type", "text/html")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)
    def log_message(self, *args):
        pass
server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
with open(port_file, "w") as f:
    f.write(str(server.server_address[1]))
server.serve_forever()
PY
listener_pid=$!
trap 'kill "$listener_pid" 2>/dev/null; cleanup' EXIT
i=0
until [ -s "$port_file" ]; do
	i=$((i + 1))
	[ $i -gt 100 ] && fail "the page's server did not start: $(cat "$scratch/listener.log")"
	sleep 0.1
done
page_port=$(cat "$port_file")

cat >"$profile/basic.ini" <<INI
[General]
Name=Untitled

[Video]
BaseCX=640
BaseCY=360
OutputCX=640
OutputCY=360
FPSType=0
FPSCommon=30
INI

# The collection of run $1: one scene with the kit page of that run.
write_kit_collection() {
	write_one_source_collection Untitled "Exit Listener" 2b7d9a41 tavix_kit_alert \
		"{\"url\": \"http://127.0.0.1:$page_port/?run=$1\", \"width\": 320, \"height\": 120}"
}

start_xvfb 1366x768

runs=10
run=1
while [ $run -le $runs ]; do
	write_kit_collection $run
	lines_before=$(cat "$logs"/*.txt 2>/dev/null | grep -c "READY run $run ")
	launch_studio
	i=0
	until [ "$(cat "$logs"/*.txt 2>/dev/null | grep -c "READY run $run ")" -gt "$lines_before" ]; do
		i=$((i + 1))
		if [ $i -gt 600 ]; then
			grep -q "Browser overlays and docks are off" "$logs"/*.txt &&
				{ echo "SKIP: browser overlays are off here"; exit 77; }
			fail "run $run: the kit page did not load"
		fi
		sleep 0.1
	done
	case $how in
	term) kill -TERM "$app_pid" ;;
	exit) click_widget window=TavixBasic in=controlsDock text=Exit ;;
	*) echo "unknown case $how"; exit 2 ;;
	esac
	wait_for_studio_exit 300
	grep -qx "/told?run=$run" "$scratch/told.txt" 2>/dev/null || fail "run $run: the page did not hear the exit"
	grep -q "\[zoz-browser: 'Exit Listener'\] Error: EXIT run $run " "$logs"/*.txt ||
		fail "run $run: the page's exit line does not name its source"
	run=$((run + 1))
done
grep -q "'<unknown>'" "$logs"/*.txt && fail "a page's line names no source: $(grep -h "'<unknown>'" "$logs"/*.txt | head -n 1)"
echo "PASS ($how): $(wc -l <"$scratch/told.txt") exit events in $runs exits"
exit 0
