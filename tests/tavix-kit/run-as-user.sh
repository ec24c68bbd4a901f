#!/usr/bin/env bash
# scripts/run called as root, as the README's commands do: the studio runs as an ordinary user (made by the script
# when missing), with its configuration under that user's home, its own copy of the service's CA, a run-time folder
# of its own and the X display; a studio that user cannot reach runs as root, with a warning that overlays are off.
set -uo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "$here/../.." && pwd)"
[ "$(id -u)" -eq 0 ] || { echo "SKIP: scripts/run changes user only when it is run as root"; exit 77; }
for tool in useradd userdel setpriv curl Xvfb xdotool; do
	command -v "$tool" >/dev/null 2>&1 || { echo "SKIP: $tool is not installed"; exit 77; }
done
source "$here/../common/standin.sh"
standin_available || { echo "SKIP: node or the stand-in's npm packages are missing (scripts/setup)"; exit 77; }
[ -x /usr/sbin/nginx ] && [ -r /usr/lib/nginx/modules/ngx_rtmp_module.so ] ||
	{ echo "SKIP: nginx with the RTMP module is not installed"; exit 77; }

user="tavixrun$$"
scratch="$(mktemp -d)"
xvfb_pid=""
cleanup() {
	[ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null
	wait 2>/dev/null
	id -u "$user" >/dev/null 2>&1 && userdel -r "$user" 2>/dev/null
	rm -rf "$scratch"
}
trap cleanup EXIT
fail() {
	echo "FAIL: $*"
	cat "$scratch/out" "$scratch/report/studio.log" 2>/dev/null
	exit 1
}

# The studio's stand-in reports who it runs as and what it can reach, into a folder anyone may write; each probe is
# bounded in time, so a busy machine makes a line go missing instead of the whole run hang.
chmod 755 "$scratch"
mkdir -m 1777 "$scratch/report"
cat >"$scratch/studio" <<'STUDIO'
#!/usr/bin/env bash
exec >"$(dirname "$0")/report/studio.log" 2>&1
echo "user: $(id -un)"
echo "home: $HOME"
ini="${XDG_CONFIG_HOME:-$HOME/.config}/tavixlive/tavix.ini"
[ -r "$ini" ] && echo "ini: $(stat -c '%U %a' "$ini")"
api=$(sed -n 's/^ApiUrl=//p' "$ini")
ca=$(sed -n 's/^CaFile=//p' "$ini")
curl -s --max-time 30 --cacert "$ca" -H 'Content-Type: application/json' -H 'x-user-agent: rivezuza_vad/DESKTOPAPP//1.0.0/kr/ko/N/10' \
	-d '{"mode":"id","id":"tavixdemo","pass":"Demo1234!","phone_country_num":"KR_82","phone":""}' \
	"$api/v2/sites/2/user/login-proc" | grep -q access_token && echo "signed-in"
[ -r "$(sed -n 's/^PublicKey=//p' "$ini")" ] && echo "update key: readable"
[ -n "${XDG_RUNTIME_DIR:-}" ] && [ "$(stat -c %U "$XDG_RUNTIME_DIR")" = "$(id -un)" ] && echo "runtime: own"
timeout 20 xdotool getmouselocation >/dev/null 2>&1 && echo "display: reached"
exit 5
STUDIO
chmod 755 "$scratch/studio"

Xvfb -displayfd 3 -screen 0 640x480x24 -nolisten tcp 3>"$scratch/display" 2>/dev/null &
xvfb_pid=$!
for _ in $(seq 100); do [ -s "$scratch/display" ] && break; sleep 0.1; done
[ -s "$scratch/display" ] || fail "Xvfb did not start"
export DISPLAY=":$(cat "$scratch/display")"

https_port=$(free_port)
ingest_port=$(free_port)
# The caller's own configuration folder is not the studio user's.
export XDG_CONFIG_HOME="$scratch/config"
TAVIX_RUN_USER="$user" TAVIX_BIN="$scratch/studio" TAVIX_STANDIN_PORT=$https_port TAVIX_INGEST_PORT=$ingest_port \
	bash "$root/scripts/run" >"$scratch/out" 2>&1
status=$?
[ "$status" -eq 5 ] || fail "exit status $status, expected the studio's 5"
grep -q "made the user $user" "$scratch/out" || fail "the user was not made"
home="$(getent passwd "$user" | cut -d: -f6)"
report="$(cat "$scratch/report/studio.log")"
for line in "user: $user" "home: $home" "ini: $user 600" "signed-in" "update key: readable" "runtime: own" \
	"display: reached"; do
	grep -qx "$line" <<<"$report" || fail "'$line' missing from what the studio saw"
done
[ "$(stat -c %U "$home/.config/tavixlive")" = "$user" ] || fail "the configuration folder is not the user's"
[ -e "$XDG_CONFIG_HOME/tavixlive/tavix.ini" ] && fail "the caller's configuration was written"

# A second run finds the user and its configuration as they were.
TAVIX_RUN_USER="$user" TAVIX_BIN="$scratch/studio" TAVIX_STANDIN_PORT=$https_port TAVIX_INGEST_PORT=$ingest_port \
	bash "$root/scripts/run" >"$scratch/out" 2>&1
[ $? -eq 5 ] || fail "second run"
grep -q "made the user" "$scratch/out" && fail "the user was made again"
grep -qx "signed-in" "$scratch/report/studio.log" || fail "second run: no sign-in"

# A studio in a folder closed to others runs as root, and the script says what that costs.
rm -rf "$XDG_CONFIG_HOME"
mkdir -m 700 "$scratch/closed"
cp "$scratch/studio" "$scratch/closed/studio"
sed -i "s|\$(dirname \"\$0\")/report|$scratch/report|" "$scratch/closed/studio"
TAVIX_RUN_USER="$user" TAVIX_BIN="$scratch/closed/studio" TAVIX_STANDIN_PORT=$https_port \
	TAVIX_INGEST_PORT=$ingest_port bash "$root/scripts/run" >"$scratch/out" 2>&1
status=$?
[ "$status" -eq 5 ] || fail "closed folder: exit status $status"
grep -q "browser overlays and docks are off" "$scratch/out" || fail "no warning about overlays"
grep -qx "user: root" "$scratch/report/studio.log" || fail "the closed studio did not run as root"
# A caller that points the configuration somewhere of its own, naming no user, keeps the studio as root, and is told.
env -u SUDO_USER -u TAVIX_RUN_USER TAVIX_BIN="$scratch/studio" TAVIX_STANDIN_PORT=$https_port \
	TAVIX_INGEST_PORT=$ingest_port bash "$root/scripts/run" >"$scratch/out" 2>&1
status=$?
[ "$status" -eq 5 ] || fail "own configuration: exit status $status"
grep -q "runs as root with the configuration in $XDG_CONFIG_HOME" "$scratch/out" || fail "no note about root"
grep -qx "user: root" "$scratch/report/studio.log" || fail "own configuration: not run as root"
grep -qx "signed-in" "$scratch/report/studio.log" || fail "own configuration: no sign-in"
echo "scripts/run as root OK"
