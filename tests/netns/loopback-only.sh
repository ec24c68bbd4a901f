#!/bin/bash
# The studio contacts nothing but this machine when every address it is given is local: inside a network namespace
# that has only loopback, under strace, it starts (version check, update path, what's new), signs in with the
# remembered host, goes live to a local RTMP ingest and exits on SIGTERM; any connect, sendto or sendmsg to an
# address that is not loopback, and any DNS query (whatever resolver it goes to), fails the test.
# Usage: loopback-only.sh <tavixlive executable>   (77: a tool is missing, or namespaces cannot be made here)
set -u

bin=$1
here=$(cd "$(dirname "$0")" && pwd)

if [ -z "${TAVIX_IN_NETNS:-}" ]; then
	command -v unshare >/dev/null 2>&1 || { echo "SKIP: unshare is not installed"; exit 77; }
	command -v ip >/dev/null 2>&1 || { echo "SKIP: ip (iproute2) is not installed"; exit 77; }
	# Root makes a plain network namespace; a normal user a user namespace that maps them to root inside it. Both
	# come with a mount namespace of their own: the X server started in here takes the first display number free in
	# this network namespace (its abstract socket is per namespace), so without a /tmp/.X11-unix of its own it would
	# replace the socket file of a server outside that has the same number, and either server's ending would remove
	# the other's.
	if [ "$(id -u)" -eq 0 ]; then
		made=(unshare -nm)
	else
		made=(unshare -rnm)
	fi
	[ -d /tmp/.X11-unix ] || mkdir -m 1777 /tmp/.X11-unix 2>/dev/null
	if ! "${made[@]}" mount -t tmpfs tmpfs /tmp/.X11-unix 2>/dev/null; then
		echo "SKIP: this machine does not let $(id -un) make a network and a mount namespace (${made[*]} failed)"
		exit 77
	fi
	TAVIX_IN_NETNS=1 exec "${made[@]}" bash -c \
		'mount -t tmpfs -o mode=1777 tmpfs /tmp/.X11-unix && ip link set lo up && exec bash "$0" "$@"' "$0" "$@"
fi

. "$here/../common/studio-x11.sh"
require_tools Xvfb xdotool strace python3
have_nginx_rtmp || { echo "SKIP: nginx with its RTMP module is not installed"; exit 77; }

# Only loopback is up here: the test itself proves it before it proves anything about the studio.
if python3 -c 'import socket; socket.create_connection(("192.0.2.1", 80), 2)' 2>/dev/null; then
	fail "the namespace reaches beyond loopback"
fi

profile="$base/basic/profiles/Netns"
mkdir -p "$profile"
write_studio_config Netns
cat >"$profile/basic.ini" <<'INI'
[General]
Name=Netns

[Output]
Mode=Simple

[SimpleOutput]
Preset=ultrafast
VBitrate=600

[Video]
BaseCX=640
BaseCY=360
OutputCX=640
OutputCY=360
FPSCommon=30
INI
# A collection of its own: --startstreaming starts the stream once a saved collection is loaded.
write_colour_collection Netns Colour 640 360 5f2a9c1e
start_ingest netns
start_xvfb 1366x768

# Every address of the service comes from tavix.ini and points at the local stand-in (what's new included).
remember_demo_host
strace -f -qq -e trace=connect,sendto,sendmsg -o "$scratch/strace.log" \
	"$bin" --multi --startstreaming >"$scratch/app.log" 2>&1 &
app_pid=$!
wait_for_log "Signed in to the service" 900 || fail "the remembered sign-in did not complete"
wait_for_log "==== Streaming Start" 600 || fail "the stream did not start"
sleep 3
# The signal goes to the studio itself, strace's child; strace then ends with the studio's exit status.
studio_pid=$(pgrep -P "$app_pid" | head -n 1)
[ -n "$studio_pid" ] || fail "the studio's process was not found under strace"
kill -TERM "$studio_pid"
wait_for_studio_exit 600
grep -q "==== Shutting down" "$logs"/*.txt || fail "the studio did not shut down"

python3 - "$scratch/strace.log" <<'PY' || fail "the studio reached beyond loopback (above)"
import ipaddress, re, sys

def loopback(text):
    try:
        address = ipaddress.ip_address(text)
    except ValueError:
        return False
    mapped = getattr(address, "ipv4_mapped", None)
    return (mapped or address).is_loopback

bad = []
seen = 0
for line in open(sys.argv[1], errors="replace"):
    if not re.search(r"\b(connect|sendto|sendmsg)\(", line) and "resumed>" not in line:
        continue
    for m in re.finditer(r'sa_family=AF_INET6?, sin6?_port=htons\((\d+)\),[^}]*?'
                         r'(?:inet_addr\("([^"]+)"\)|inet_pton\(AF_INET6, "([^"]+)")', line):
        seen += 1
        # A name lookup leaves the machine whatever resolver answers it (a local caching one included).
        if not loopback(m.group(2) or m.group(3)) or m.group(1) == "53":
            bad.append(line.strip())
for line in bad:
    print("not loopback:", line)
print("%d internet-family destinations seen, %d not loopback" % (seen, len(bad)))
sys.exit(1 if bad or seen == 0 else 0)
PY
echo "PASS"
exit 0
