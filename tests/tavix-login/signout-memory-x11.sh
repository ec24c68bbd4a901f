#!/usr/bin/env bash
# The studio itself, as a host uses it: scripts/run starts the service stand-in and the studio under Xvfb, the demo
# account signs in on the login page, the studio page runs its requests for a while, and Sign out in the profile menu
# brings the login page back. Then the studio's memory (every mapping of /proc/PID/maps, read through /proc/PID/mem,
# which is what a core dump holds) is searched for the password and every token the stand-in handed out, in UTF-8 and
# in UTF-16: none may be left. Where a copy is found, its mapping, offset and the bytes before it are printed (never
# the secret itself).
# Usage: signout-memory-x11.sh <tavixlive executable> [folder for the screenshots]
set -u
bin=$1
shots=${2:-}
here="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "$here/../.." && pwd)"
. "$here/../common/studio-x11.sh"

require_tools Xvfb xdotool import curl python3 timeout
standin_available || { echo "SKIP: node or the stand-in's npm packages are missing (scripts/setup)"; exit 77; }

. "$here/../common/scripts-run.sh"

start_scripts_run 1366x768
[ -n "$(setup_wizard_window "$studio" 30)" ] && dismiss_setup_wizard "$studio" 1
window_geometry

sign_in_demo
# The studio page asks the service for its panels; the broadcast panel's settings are among the last.
wait_for_request GET 'broadcast-setting/bt-live-stream-setting-info$' 300 0 ||
	fail "the broadcast panel did not ask for the host's live settings"
[ -n "$shots" ] && import -window root "$shots/signed-in.png"

click_widget window=TavixBasic name=pushButton_Profile
click_widget window=MyInfoWindow name=btnLogout
for _ in $(seq 100); do
	find_widget 1 window=TavixBasic name=leID && [ "$EXPOSED" = 1 ] && break
	sleep 0.1
done
find_widget 1 window=TavixBasic name=leID && [ "$EXPOSED" = 1 ] || fail "Sign out did not bring back the login page"
[ -n "$shots" ] && import -window root "$shots/signed-out.png"
# A request that was running at the sign-out ends within its time-out; the connections close after it.
sleep 3

curl -sf "$control/_control/tokens" >"$own/tokens.json" || fail "no token list from the stand-in"
python3 - "$studio" "$demo_password" "$own/tokens.json" <<'PY'

import json, sys

pid, password, tokens = sys.argv[1], sys.argv[2], json.load(open(sys.argv[3]))
secrets = [("the password", password)] + [("token %d" % i, t["token"]) for i, t in enumerate(tokens)]
if len(secrets) < 3:
    sys.exit("the stand-in lists no tokens: %d" % len(tokens))
patterns = [(name, enc, s.encode(enc)) for name, s in secrets for enc in ("utf-8", "utf-16-le")]
found = 0
try:
    mem = open("/proc/%s/mem" % pid, "rb", 0)
except PermissionError as error:
    # A system that lets a process read only the memory of its own descendants (Yama's ptrace scope) or of nobody.
    print("the studio's memory cannot be read: %s" % error)
    sys.exit(77)
with mem:
    for line in open("/proc/%s/maps" % pid):
        fields = line.split()
        if fields[1][0] != "r" or "[vvar]" in line or "[vsyscall]" in line:
            continue
        begin, end = (int(x, 16) for x in fields[0].split("-"))
        try:
            mem.seek(begin)
            data = mem.read(end - begin)
        except (OSError, OverflowError):
            continue
        for name, enc, pattern in patterns:
            at = data.find(pattern)
            while at >= 0:
                found += 1
                before = "".join(chr(c) if 32 <= c < 127 else "." for c in data[max(0, at - 40):at])
                print("%s (%s) at +0x%x of %s after \"%s\"" % (name, enc, at, line.strip(), before))
                at = data.find(pattern, at + 1)
print("%d copies in the studio's memory after the sign-out" % found)
sys.exit(1 if found else 0)
PY
scan=$?
[ "$scan" -eq 77 ] && { echo "SKIP: the studio's memory cannot be read by this user"; exit 77; }
[ "$scan" -eq 0 ] || fail "a secret is still in the studio's memory"
echo "PASS: no password or token in the studio's memory after the sign-out"
