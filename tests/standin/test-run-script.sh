#!/usr/bin/env bash
# scripts/run with a stand-in studio binary: the service stand-in and the ingest are up while the studio runs,
# tavix.ini points at them (other sections kept, mode 0600), arguments and exit status pass through, a SIGTERM
# reaches the studio, and nothing it started is left behind.
set -uo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "$here/../.." && pwd)"
source "$here/../common/standin.sh"
standin_available || { echo "SKIP: node or the stand-in's npm packages are missing (scripts/setup)"; exit 77; }
[ -x /usr/sbin/nginx ] && [ -r /usr/lib/nginx/modules/ngx_rtmp_module.so ] ||
	{ echo "SKIP: nginx with the RTMP module is not installed"; exit 77; }
command -v curl >/dev/null || { echo "SKIP: curl is not installed"; exit 77; }

scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT
fail() {
	echo "FAIL: $*"
	cat "$scratch/out" 2>/dev/null
	exit 1
}
https_port=$(free_port)
ingest_port=$(free_port)

export XDG_CONFIG_HOME="$scratch/config"
mkdir -p "$XDG_CONFIG_HOME/tavixlive"
ini="$XDG_CONFIG_HOME/tavixlive/tavix.ini"
printf '[Login]\nautologin=true\nid=AbC-_x9\n\n[Service]\nApiUrl=https://old.example\nRequestTimeoutMs=9000\n' >"$ini"
chmod 0644 "$ini"

# The stand-in studio checks what it finds while it runs, then exits with a status of its own.
cat >"$scratch/studio" <<STUDIO
#!/usr/bin/env bash
exec >"$scratch/studio.log" 2>&1
echo "args: \$*"
api=\$(sed -n 's/^ApiUrl=//p' "$ini")
ca=\$(sed -n 's/^CaFile=//p' "$ini")
curl -s --cacert "\$ca" -H 'Content-Type: application/json' -H 'x-user-agent: rivezuza_vad/DESKTOPAPP//1.0.0/kr/ko/N/10' \
	-d '{"mode":"id","id":"tavixdemo","pass":"Demo1234!","phone_country_num":"KR_82","phone":""}' \
	"\$api/v2/sites/2/user/login-proc" | grep -q access_token && echo "signed-in"
google=\$(sed -n 's/^GoogleAuthorizeUrl=//p' "$ini")
curl -s -o /dev/null -w '%{http_code}\n' "\$google?response_type=code&client_id=\$(sed -n 's/^GoogleClientId=//p' "$ini")&redirect_uri=http://localhost:61204/&state=s" | sed 's/^/google-authorize: /'
python3 -c "import socket; socket.create_connection(('127.0.0.1', $ingest_port), 2).close(); print('ingest-up')"
exit 7
STUDIO
chmod +x "$scratch/studio"

TAVIX_BIN="$scratch/studio" TAVIX_STANDIN_PORT=$https_port TAVIX_INGEST_PORT=$ingest_port \
	bash "$root/scripts/run" one "two words" >"$scratch/out" 2>&1
status=$?
[ "$status" -eq 7 ] || fail "exit status $status, expected the studio's 7"

grep -q 'tavixdemo' "$scratch/out" && grep -q 'Demo1234!' "$scratch/out" || fail "demo account not printed"
log="$(cat "$scratch/studio.log")"
grep -qx 'args: one two words' <<<"$log" || fail "arguments not passed: $log"
grep -qx 'signed-in' <<<"$log" || fail "demo sign-in at ApiUrl with CaFile failed: $log"
grep -qx 'google-authorize: 302' <<<"$log" || fail "OAuth keys do not reach the fake provider: $log"
grep -qx 'ingest-up' <<<"$log" || fail "ingest not listening: $log"

[ "$(stat -c %a "$ini")" = 600 ] || fail "tavix.ini mode $(stat -c %a "$ini")"
python3 - "$ini" "$https_port" <<'PY' || fail "tavix.ini content: $(cat "$ini")"
import configparser, sys
c = configparser.RawConfigParser(delimiters=("=",), interpolation=None)
c.optionxform = str
c.read(sys.argv[1])
assert c["Login"]["autologin"] == "true" and c["Login"]["id"] == "AbC-_x9"
assert c["Service"]["RequestTimeoutMs"] == "9000"
assert c["Service"]["ApiUrl"] == c["Service"]["WebUrl"] == "https://localhost:" + sys.argv[2]
assert "@" in c["Service"]["SupportEmail"]
for p in ("Google", "Kakao", "Naver"):
    for k in ("AuthorizeUrl", "TokenUrl", "UserInfoUrl", "ClientId", "ClientSecret"):
        assert p + k in c["OAuth"], p + k
PY

for port in "$https_port" "$ingest_port"; do
	python3 -c "import socket; socket.create_connection(('127.0.0.1', $port), 1)" 2>/dev/null &&
		fail "port $port still open after the studio exited"
done

# A SIGTERM to scripts/run while the studio runs asks the studio to quit and then stops the rest.
cat >"$scratch/sleeper" <<STUDIO
#!/usr/bin/env bash
trap 'echo asked-to-quit >>"$scratch/sleeper.log"; exit 0' TERM
echo running >>"$scratch/sleeper.log"
sleep 300 &
wait
STUDIO
chmod +x "$scratch/sleeper"
TAVIX_BIN="$scratch/sleeper" TAVIX_STANDIN_PORT=$https_port TAVIX_INGEST_PORT=$ingest_port \
	bash "$root/scripts/run" >"$scratch/out" 2>&1 &
run_pid=$!
for _ in $(seq 600); do
	grep -q running "$scratch/sleeper.log" 2>/dev/null && break
	kill -0 "$run_pid" 2>/dev/null || break
	sleep 0.1
done
grep -q running "$scratch/sleeper.log" 2>/dev/null || fail "the studio did not start"
kill -TERM "$run_pid"
wait "$run_pid"
status=$?
grep -q asked-to-quit "$scratch/sleeper.log" || fail "the studio was not asked to quit"
[ "$status" -eq 0 ] || fail "exit status $status after the studio quit normally"
for port in "$https_port" "$ingest_port"; do
	python3 -c "import socket; socket.create_connection(('127.0.0.1', $port), 1)" 2>/dev/null &&
		fail "port $port still open after SIGTERM"
done
# When the stand-in cannot start (its port is taken), scripts/run fails and still stops the ingest it had started
# and removes its temporary folder.
mkdir -p "$scratch/tmp"
python3 -c "import socket, time; s = socket.socket(); s.bind(('127.0.0.1', $https_port)); s.listen(); time.sleep(60)" &
blocker_pid=$!
for _ in $(seq 50); do
	python3 -c "import socket; socket.create_connection(('127.0.0.1', $https_port), 1).close()" 2>/dev/null && break
	sleep 0.1
done
TMPDIR="$scratch/tmp" TAVIX_BIN="$scratch/studio" TAVIX_STANDIN_PORT=$https_port TAVIX_INGEST_PORT=$ingest_port \
	bash "$root/scripts/run" >"$scratch/out" 2>&1
status=$?
kill "$blocker_pid" 2>/dev/null
wait "$blocker_pid" 2>/dev/null
[ "$status" -ne 0 ] || fail "scripts/run succeeded although the stand-in could not start"
grep -q "stand-in did not start" "$scratch/out" || fail "no word that the stand-in did not start"
python3 -c "import socket; socket.create_connection(('127.0.0.1', $ingest_port), 1)" 2>/dev/null &&
	fail "the ingest on port $ingest_port was left running after the stand-in failed"
[ -z "$(ls -A "$scratch/tmp")" ] || fail "scripts/run left $(ls "$scratch/tmp") behind"
echo "scripts/run OK"
