#!/usr/bin/env bash
# The shell helpers other suites use: start_standin exports the addresses, the scenario and reset helpers work,
# stop_standin ends the server.
set -uo pipefail
source "$(dirname "$0")/../common/standin.sh"
standin_available || { echo "SKIP: node or the stand-in's npm packages are missing (scripts/setup)"; exit 77; }
command -v curl >/dev/null || { echo "SKIP: curl is not installed"; exit 77; }
trap stop_standin EXIT

fail() {
	echo "FAIL: $*"
	exit 1
}

start_standin || fail "start_standin"
for var in STANDIN_HTTP STANDIN_HTTPS STANDIN_CA STANDIN_OAUTH_GOOGLE STANDIN_OAUTH_KAKAO STANDIN_OAUTH_NAVER \
	STANDIN_PHONE_CODE; do
	[ -n "${!var:-}" ] || fail "$var is not set"
done
[ -r "$STANDIN_CA" ] || fail "CA file $STANDIN_CA is not readable"

login() {
	curl -s --cacert "$STANDIN_CA" -H 'Content-Type: application/json' \
		-H 'x-user-agent: rivezuza_vad/DESKTOPAPP//1.0.0/kr/ko/N/10' \
		-d '{"mode":"id","id":"tavixdemo","pass":"Demo1234!","phone_country_num":"KR_82","phone":""}' \
		"$STANDIN_HTTPS/v2/sites/2/user/login-proc"
}
login | grep -q '"access_token"' || fail "demo sign-in over HTTPS with the test CA"
curl -s -o /dev/null "$STANDIN_HTTPS/" && fail "HTTPS trusted without the test CA"

standin_scenario wrong_password 1 || fail "standin_scenario"
login | grep -q '"invalid_login"' || fail "scenario not applied"
login | grep -q '"access_token"' || fail "scenario count not used up"
standin_scenario no_such_scenario && fail "unknown scenario accepted"

curl -s "$STANDIN_HTTP/_control/requests" | grep -q 'login-proc' || fail "request log is empty"
standin_reset || fail "standin_reset"
[ "$(curl -s "$STANDIN_HTTP/_control/requests")" = "[]" ] || fail "request log kept after reset"

http="$STANDIN_HTTP"
stop_standin
curl -s -o /dev/null "$http/_control/requests" && fail "the stand-in still answers after stop_standin"
echo "standin.sh helpers OK"
