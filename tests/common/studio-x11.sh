# Shared by the tests that run the studio under Xvfb (sourced, not run): a scratch configuration removed on exit, an X
# server on a display number of its own with a desktop on it, the studio started on it, widgets found by object name
# or text through the studio's test probe, log waits and a local RTMP peer.
# Callers set `bin` (the tavixlive executable) before launching the studio, and `profile` before start_ingest.
# TAVIX_X11_DESKTOP picks the desktop: "openbox" (the default where it is installed), "openbox+xcompmgr" (with a
# compositing manager) or "bare" (no window manager). Set TAVIX_KEEP_TEST_FILES to keep the scratch folder.

# Skips the test (exit 77) unless every tool named is installed.
require_tools() {
	for tool in "$@"; do
		command -v "$tool" >/dev/null 2>&1 || { echo "SKIP: $tool is not installed"; exit 77; }
	done
}

# Whether nginx and its RTMP module are installed.
have_nginx_rtmp() {
	[ -x /usr/sbin/nginx ] && [ -r /usr/lib/nginx/modules/ngx_rtmp_module.so ]
}

scratch=$(mktemp -d)
xvfb_pid=""
wm_pid=""
compositor_pid=""
app_pid=""
nginx_pid=""
window=""
cleanup() {
	[ -n "$app_pid" ] && kill -9 "$app_pid" 2>/dev/null
	[ -n "${standin_pid:-}" ] && kill "$standin_pid" 2>/dev/null
	[ -n "$nginx_pid" ] && kill -9 "$nginx_pid" 2>/dev/null
	[ -n "$compositor_pid" ] && kill "$compositor_pid" 2>/dev/null
	[ -n "$wm_pid" ] && kill "$wm_pid" 2>/dev/null
	[ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null
	[ -n "${keyring_pid:-}" ] && kill "$keyring_pid" 2>/dev/null
	[ -n "${session_bus_pid:-}" ] && kill "$session_bus_pid" 2>/dev/null
	wait 2>/dev/null
	if [ -n "${TAVIX_KEEP_TEST_FILES:-}" ]; then echo "kept $scratch"; else rm -rf "$scratch"; fi
}
trap cleanup EXIT

export XDG_CONFIG_HOME="$scratch/config"
export XDG_RUNTIME_DIR="$scratch/runtime"
mkdir -p "$XDG_CONFIG_HOME/tavixlive" "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
base="$XDG_CONFIG_HOME/tavixlive"
logs="$base/logs"

# Prints $1 (prefixed with `fail_tag` when set) and the end of the studio's log, and fails the test.
fail() {
	echo "FAIL${fail_tag:+ ($fail_tag)}: $*"
	if [ -n "${TAVIX_KEEP_TEST_FILES:-}" ] && [ -n "$xvfb_pid" ]; then
		import -window root "$scratch/failure.png" 2>/dev/null
		studio_probe windows 2>/dev/null
	fi
	tail -n 40 "$logs"/*.txt 2>/dev/null || cat "$scratch/app.log" 2>/dev/null
	exit 1
}

# Writes the global and user configuration that start the studio in English on profile and collection $1.
write_studio_config() {
	cat >"$base/global.ini" <<'INI'
[General]
Pre31Migrated=true
INI
	cat >"$base/user.ini" <<INI
[General]
Language=en-US
ConfirmOnExit=true
FirstRun=true

[Basic]
Profile=$1
ProfileDir=$1
SceneCollection=$1
SceneCollectionFile=$1
INI
}

# Succeeds once the X selection $1 (an atom name) has an owner, waiting up to $2 tenths of a second (default 100). A
# window manager owns WM_S<screen>, a compositing manager _NET_WM_CM_S<screen>.
wait_for_selection_owner() {
	python3 - "$1" "${2:-100}" <<'PY'
import ctypes, sys, time
x11 = ctypes.CDLL("libX11.so.6")
x11.XOpenDisplay.restype = ctypes.c_void_p
x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
x11.XInternAtom.restype = ctypes.c_ulong
x11.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
x11.XGetSelectionOwner.restype = ctypes.c_ulong
x11.XGetSelectionOwner.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
display = x11.XOpenDisplay(None)
if not display:
    sys.exit(1)
atom = x11.XInternAtom(display, sys.argv[1].encode(), 0)
for _ in range(int(sys.argv[2])):
    if x11.XGetSelectionOwner(display, atom):
        sys.exit(0)
    time.sleep(0.1)
sys.exit(1)
PY
}

# The desktop asked for by TAVIX_X11_DESKTOP (see the top of this file).
x11_desktop() {
	case "${TAVIX_X11_DESKTOP:-}" in
	"") command -v openbox >/dev/null 2>&1 && echo openbox || echo bare ;;
	*) echo "$TAVIX_X11_DESKTOP" ;;
	esac
}

# Starts the desktop on the X server of $DISPLAY: openbox, with xcompmgr after it for "openbox+xcompmgr".
start_desktop() {
	desktop=$(x11_desktop)
	case "$desktop" in
	bare) return 0 ;;
	openbox | openbox+xcompmgr) ;;
	*) fail "unknown TAVIX_X11_DESKTOP '$desktop' (openbox, openbox+xcompmgr or bare)" ;;
	esac
	require_tools openbox
	screen=${DISPLAY#*.}
	[ "$screen" = "$DISPLAY" ] && screen=0
	openbox --sm-disable >"$scratch/openbox.log" 2>&1 &
	wm_pid=$!
	wait_for_selection_owner "WM_S$screen" || fail "openbox did not start: $(cat "$scratch/openbox.log") (X server: $(cat "$scratch/xvfb.log"))"
	if [ "$desktop" = openbox+xcompmgr ]; then
		require_tools xcompmgr
		xcompmgr >"$scratch/xcompmgr.log" 2>&1 &
		compositor_pid=$!
		wait_for_selection_owner "_NET_WM_CM_S$screen" ||
			fail "xcompmgr did not start: $(cat "$scratch/xcompmgr.log")"
	fi
}

# Stops the compositing manager started by start_desktop (the window manager stays).
stop_compositor() {
	[ -n "$compositor_pid" ] || return 0
	kill "$compositor_pid" 2>/dev/null
	wait "$compositor_pid" 2>/dev/null
	compositor_pid=""
}

# Starts an X server with one screen of $1 (WxH) and the desktop on it; the server picks a free display number itself
# and writes it out, so two tests starting at once cannot take the same.
start_xvfb() {
	Xvfb -displayfd 3 -screen 0 "${1}x24" -nolisten tcp 3>"$scratch/display" >"$scratch/xvfb.log" 2>&1 &
	xvfb_pid=$!
	i=0
	until [ -s "$scratch/display" ]; do
		i=$((i + 1))
		[ $i -gt 100 ] && fail "Xvfb did not start"
		sleep 0.1
	done
	export DISPLAY=":$(head -n 1 "$scratch/display")"
	unset QT_QPA_PLATFORM WAYLAND_DISPLAY
	i=0
	until xdotool getmouselocation >/dev/null 2>&1; do
		i=$((i + 1))
		[ $i -gt 100 ] && fail "Xvfb did not answer"
		sleep 0.1
	done
	start_desktop
}

# The studio's test probe: the studio started from here tells where its widgets are through this socket.
export TAVIX_TEST_PROBE="$scratch/probe.sock"

# Sends the request words to the studio's test probe and prints its answer; fails when the studio does not answer.
studio_probe() {
	python3 - "$TAVIX_TEST_PROBE" "$@" <<'PY'
import socket, sys
try:
    s = socket.socket(socket.AF_UNIX)
    s.settimeout(20)
    s.connect(sys.argv[1])
    s.sendall(("\t".join(sys.argv[2:]) + "\n").encode())
    data = b""
    while True:
        chunk = s.recv(65536)
        if not chunk:
            break
        data += chunk
except OSError:
    sys.exit(1)
sys.stdout.write(data.decode())
PY
}

# Prints "x y width height" of the X window $1 on the screen, as the X server has it (a window manager may have
# placed it elsewhere than the program asked, and inside a frame of its own); nothing when there is no such window.
x_window_rect() {
	python3 - "$1" 2>/dev/null <<'PY'
import ctypes, sys
from ctypes import byref, c_int, c_uint, c_ulong, c_void_p
x11 = ctypes.CDLL("libX11.so.6")
x11.XOpenDisplay.restype = c_void_p
x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
x11.XGetGeometry.argtypes = [c_void_p, c_ulong] + [c_void_p] * 7
x11.XTranslateCoordinates.argtypes = [c_void_p, c_ulong, c_ulong, c_int, c_int, c_void_p, c_void_p, c_void_p]
ERROR_HANDLER = ctypes.CFUNCTYPE(c_int, c_void_p, c_void_p)
failed = []
handler = ERROR_HANDLER(lambda display, event: failed.append(1) or 0)
x11.XSetErrorHandler(handler)
display = x11.XOpenDisplay(None)
if not display:
    sys.exit(1)
window = int(sys.argv[1], 0)
root, child = c_ulong(), c_ulong()
x, y, ax, ay = c_int(), c_int(), c_int(), c_int()
w, h, border, depth = c_uint(), c_uint(), c_uint(), c_uint()
if not x11.XGetGeometry(display, window, byref(root), byref(x), byref(y), byref(w), byref(h), byref(border),
                        byref(depth)) or failed:
    sys.exit(1)
x11.XTranslateCoordinates(display, window, root.value, 0, 0, byref(ax), byref(ay), byref(child))
if failed:
    sys.exit(1)
print(ax.value, ay.value, w.value, h.value)
PY
}

# Prints the window manager's topmost client (_NET_CLIENT_LIST_STACKING's last) and the active window, in decimal.
stacking_top_and_focus() {
	python3 - <<'PY'
import ctypes, sys
from ctypes import byref, c_int, c_ulong, c_void_p, POINTER
x11 = ctypes.CDLL("libX11.so.6")
x11.XOpenDisplay.restype = c_void_p
x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
x11.XDefaultRootWindow.restype = c_ulong
x11.XDefaultRootWindow.argtypes = [c_void_p]
x11.XInternAtom.restype = c_ulong
x11.XInternAtom.argtypes = [c_void_p, ctypes.c_char_p, c_int]
x11.XGetWindowProperty.argtypes = [c_void_p, c_ulong, c_ulong, ctypes.c_long, ctypes.c_long, c_int, c_ulong,
                                   POINTER(c_ulong), POINTER(c_int), POINTER(c_ulong), POINTER(c_ulong),
                                   POINTER(c_void_p)]
display = x11.XOpenDisplay(None)
if not display:
    sys.exit(1)
root = x11.XDefaultRootWindow(display)
def windows(name):
    kind, fmt, count, after, data = c_ulong(), c_int(), c_ulong(), c_ulong(), c_void_p()
    atom = x11.XInternAtom(display, name, 0)
    if x11.XGetWindowProperty(display, root, atom, 0, 4096, 0, 33, byref(kind), byref(fmt), byref(count),
                              byref(after), byref(data)) != 0 or not data.value:
        return []
    return list(ctypes.cast(data, POINTER(c_ulong))[:count.value])
stack = windows(b"_NET_CLIENT_LIST_STACKING")
active = windows(b"_NET_ACTIVE_WINDOW")
print(stack[-1] if stack else 0, active[0] if active else 0)
PY
}

# Checks, for about $2 seconds, that the window $1 (decimal), the $3, stays the topmost client with the focus.
check_in_front() {
	cf_checks=0
	while [ $cf_checks -lt $(($2 * 5)) ]; do
		set -- "$1" "$2" "$3" $(stacking_top_and_focus)
		[ "$4" = "$1" ] || fail "$3 is not the topmost window (topmost: $4, $3: $1)"
		[ "$5" = "$1" ] || fail "$3 does not have the focus (active: $5, $3: $1)"
		cf_checks=$((cf_checks + 1))
		sleep 0.2
	done
}

# Waits up to $1 seconds for a visible widget matching the selectors that follow (name=<object name>, text=<shown
# text>, window=<window title, object name or class>, class=<class name>, in=<object name of the widget or one around
# it>) and sets X, Y (on the screen), WIDTH, HEIGHT, ENABLED, CHECKED, EXPOSED (its window is on the screen), WINDOW
# (its window's X window), NATIVE (its own X window, 0 if none), CLASS and TEXT from it; fails (1) when none shows.
find_widget() {
	fw_deadline=$(($(date +%s) + $1))
	shift
	while :; do
		fw_answer=$(studio_probe find "$@")
		case "$fw_answer" in
		RX=*)
			eval "$fw_answer"
			fw_window=$(x_window_rect "$WINDOW")
			if [ -n "$fw_window" ]; then
				X=$((${fw_window%% *} + RX))
				fw_window=${fw_window#* }
				Y=$((${fw_window%% *} + RY))
				return 0
			fi
			;;
		error:*) fail "the test probe refused 'find $*': $fw_answer" ;;
		esac
		[ "$(date +%s)" -ge "$fw_deadline" ] && return 1
		sleep 0.1
	done
}

# Clicks (button $CLICK_BUTTON, default 1) the middle of the widget matching the selectors, once it shows enabled
# on the screen and has kept its place for a moment (a window manager may still be placing a new window); waits up to
# 20 s and fails the test when it does not come.
click_widget() {
	cw_deadline=$(($(date +%s) + 20))
	cw_last=""
	while :; do
		if find_widget 1 "$@" && [ "$ENABLED" = 1 ] && [ "$EXPOSED" = 1 ]; then
			[ "$cw_last" = "$X $Y $WIDTH $HEIGHT" ] && break
			cw_last="$X $Y $WIDTH $HEIGHT"
		else
			cw_last=""
		fi
		[ "$(date +%s)" -ge "$cw_deadline" ] && fail "no enabled widget to click for: $*"
		sleep 0.2
	done
	xdotool mousemove $((X + WIDTH / 2)) $((Y + HEIGHT / 2)) click "${CLICK_BUTTON:-1}"
}

# Prints the X window (decimal) of each visible window of the studio whose class is $1, one a line.
studio_window_ids_of() {
	studio_probe windows | while read -r sw_id sw_class _; do
		[ "$sw_class" = "$1" ] && echo "$sw_id"
	done
}

# Prints "x y width height" (on the screen) of each visible window of the studio whose class is $1, one a line.
studio_windows_of() {
	studio_window_ids_of "$1" | while read -r sw_id; do
		x_window_rect "$sw_id"
	done
}

# Clicks the text field matching the selectors after $1, clears it and types $1 into it.
type_into() {
	ti_text=$1
	shift
	click_widget "$@"
	sleep 0.2
	xdotool key --clearmodifiers ctrl+a BackSpace
	xdotool type --delay 30 "$ti_text"
}

# Gives the studio the keyboard as a user does, with a click on its preview (without a window manager Qt takes keys
# only once the window has been clicked).
focus_studio() {
	click_widget window=TavixBasic name=preview
}

# Succeeds when no visible widget matches the selectors (asked once).
widget_absent() {
	[ "$(studio_probe find "$@")" = none ]
}

tests_root=$(cd "$(dirname "$0")/.." && pwd)
export TAVIX_STANDIN_DIR="${TAVIX_STANDIN_DIR:-$tests_root/../service-standin}"
. "$tests_root/common/standin.sh"

# How many requests the stand-in at $STANDIN_HTTP logged whose method is $1 and whose path matches the regular
# expression $2.
count_requests() {
	curl -sf "$STANDIN_HTTP/_control/requests" | python3 -c '
import json, re, sys
method, path = sys.argv[1], re.compile(sys.argv[2])
print(sum(1 for r in json.load(sys.stdin) if r["method"] == method and path.search(r["path"])))' "$1" "$2"
}

# Waits up to $3 tenths of a second for more than $4 requests of method $1 and a path matching $2.
wait_for_request() {
	for _ in $(seq "$3"); do
		[ "$(count_requests "$1" "$2")" -gt "$4" ] 2>/dev/null && return 0
		sleep 0.1
	done
	return 1
}

# Prints the saved-credential envelope of the text $1, as the login page stores it in tavix.ini.
credential_envelope() {
	python3 - "$1" "$tests_root/../frontend/data/credential-cipher.ini" <<'PY'
import base64, configparser, subprocess, sys
ini = configparser.ConfigParser()
ini.optionxform = str
ini.read(sys.argv[2])
key, iv = ini["Cipher"]["Key"].encode(), bytes.fromhex(ini["IV"]["0"])
cipher = subprocess.run(["openssl", "enc", "-aes-256-cbc", "-K", key.hex(), "-iv", iv.hex()],
                        input=sys.argv[1].encode(), capture_output=True, check=True).stdout
print(base64.b64encode(base64.b64encode(cipher) + b"::" + iv).replace(b"+/", b"-_").rstrip(b"=").decode())
PY
}

# Gives the studio a desktop secret store of its own (once): a private session bus with an unlocked GNOME Keyring, so
# that a remembered password survives a restart as on a desktop. Without the tools the studio runs with none (and does
# not remember passwords).
start_secret_store() {
	[ -n "${session_bus_pid:-}" ] && return 0
	command -v dbus-daemon >/dev/null 2>&1 && command -v gnome-keyring-daemon >/dev/null 2>&1 || return 0
	export XDG_DATA_HOME="$scratch/data"
	mkdir -p "$XDG_DATA_HOME"
	bus=$(dbus-daemon --session --fork --nopidfile --print-address=1 --print-pid=1 2>/dev/null) || return 0
	DBUS_SESSION_BUS_ADDRESS=$(printf '%s\n' "$bus" | sed -n 1p)
	session_bus_pid=$(printf '%s\n' "$bus" | sed -n 2p)
	export DBUS_SESSION_BUS_ADDRESS
	printf 'tavix-test' | gnome-keyring-daemon --foreground --unlock --components=secrets >/dev/null 2>&1 &
	keyring_pid=$!
	i=0
	until dbus-send --session --print-reply --dest=org.freedesktop.DBus / org.freedesktop.DBus.NameHasOwner \
		string:org.freedesktop.secrets 2>/dev/null | grep -q "boolean true"; do
		i=$((i + 1))
		[ $i -gt 100 ] && { echo "note: the test keyring did not start"; return 0; }
		sleep 0.1
	done
}

# Writes the scene collection $1 (basic/scenes/$1.json): one scene, "Scene", showing one source $2 of type $4 with
# the settings $5 (a JSON object); the uuids are made from $3 (eight hex digits), so that two collections of a test
# differ.
write_one_source_collection() {
	mkdir -p "$base/basic/scenes"
	cat >"$base/basic/scenes/$1.json" <<JSON
{
    "name": "$1",
    "current_scene": "Scene",
    "current_program_scene": "Scene",
    "scene_order": [{"name": "Scene"}],
    "transitions": [],
    "quick_transitions": [],
    "saved_projectors": [],
    "sources": [
        {"name": "Scene", "uuid": "$3-7d5e-4c59-8f0a-00000000000a", "id": "scene",
         "settings": {"id_counter": 1, "items": [
             {"name": "$2", "id": 1, "visible": true, "locked": false, "rot": 0.0,
              "pos": {"x": 0.0, "y": 0.0}, "scale": {"x": 1.0, "y": 1.0}, "alignment": 5,
              "bounds_type": 0, "bounds_align": 0, "bounds": {"x": 0.0, "y": 0.0}}]}},
        {"name": "$2", "uuid": "$3-7d5e-4c59-8f0a-00000000000c", "id": "$4",
         "settings": $5}
    ]
}
JSON
}

# Writes the scene collection $1: one scene, "Scene", showing one colour source $2 of $3 x $4 pixels; the uuids are
# made from $5 (eight hex digits).
write_colour_collection() {
	write_one_source_collection "$1" "$2" "$5" color_source "{\"color\": 4279263456, \"width\": $3, \"height\": $4}"
}

# Starts the local stand-in of the service (once, with the server.js arguments given and those in `standin_args`)
# and remembers its demo host with automatic sign-in in tavix.ini, so that the studio opens signed in, on its
# studio page (the password as an earlier installation left it, which the studio moves into the secret store).
remember_demo_host() {
	start_secret_store
	[ -n "${standin_pid:-}" ] && return 0
	standin_available || { echo "SKIP: the service stand-in cannot run (node or its packages missing)"; exit 77; }
	# shellcheck disable=SC2086
	start_standin "$@" ${standin_args:-} >/dev/null || fail "the service stand-in did not start"
	umask_was=$(umask)
	umask 077
	write_standin_service_ini "$base/tavix.ini"
	echo >>"$base/tavix.ini"
	append_demo_login "$base/tavix.ini"
	umask "$umask_was"
}

# Appends the demo host's remembered sign-in (automatic) to the tavix.ini $1.
append_demo_login() {
	cat >>"$1" <<INI
[Login]
idsave=true
autologin=true
logintype=local
idtype=0
code=$(credential_envelope tavixdemo)
password=$(credential_envelope 'Demo1234!')
INI
}

# Prints the first visible window matching the xdotool search arguments after $1, waiting up to $1 seconds (nothing
# when none shows). Searches again and again instead of `search --sync`: a window of the studio that goes away during
# a search ends xdotool with an X error, which would give up on the window at once.
wait_for_window() {
	ww_deadline=$(($(date +%s) + $1))
	shift
	while :; do
		ww_found=$(xdotool search "$@" 2>/dev/null | head -n 1)
		[ -n "$ww_found" ] && { echo "$ww_found"; return 0; }
		[ "$(date +%s)" -ge "$ww_deadline" ] && return 1
		sleep 0.1
	done
}

# Prints the set-up wizard's window of process $1, waiting up to $2 seconds for it (nothing when none shows). The
# search needs --all: xdotool otherwise takes any window of the process OR any window of that name.
setup_wizard_window() {
	wait_for_window "$2" --all --onlyvisible --pid "$1" --name '^Auto-Configuration Wizard$'
}

# Closes the set-up wizard that a first run of the studio (process $1) opens over its window, as a user does: a click
# on its Cancel button. Waits up to $2 seconds (default 10) for the wizard; nothing when it does not come.
dismiss_setup_wizard() {
	wizard=$(setup_wizard_window "$1" "${2:-10}")
	[ -n "$wizard" ] || return 0
	click_widget "window=Auto-Configuration Wizard" text=Cancel
	i=0
	while xdotool search --all --onlyvisible --pid "$1" --name '^Auto-Configuration Wizard$' >/dev/null 2>&1; do
		i=$((i + 1))
		[ $i -gt 50 ] && fail "the set-up wizard did not close on Cancel"
		sleep 0.1
	done
}

# Starts the studio with the arguments given and waits for its main window and the sign-in (sets app_pid and window).
launch_studio() {
	remember_demo_host
	first_run=yes
	grep -q '^FirstRun=true' "$base/user.ini" 2>/dev/null && first_run=no
	signed_in_before=$(cat "$logs"/*.txt 2>/dev/null | grep -c "Signed in to the service")
	"$bin" --multi --disable-updater "$@" >"$scratch/app.log" 2>&1 &
	app_pid=$!
	# The frame by its title: the studio's native child windows belong to the same process.
	window=$(wait_for_window 60 --all --onlyvisible --pid "$app_pid" --name '^TavixLive$')
	[ -n "$window" ] || fail "the main window did not appear: $(cat "$scratch/app.log")"
	i=0
	until [ "$(cat "$logs"/*.txt 2>/dev/null | grep -c "Signed in to the service")" -gt "$signed_in_before" ]; do
		i=$((i + 1))
		[ $i -gt 300 ] && fail "the remembered sign-in did not complete"
		sleep 0.1
	done
}

# Starts the studio like launch_studio and waits for the end of its start-up (closing a first run's set-up wizard).
start_studio() {
	launch_studio "$@"
	wait_for_log "Startup complete" || fail "the start-up did not complete"
	[ "$first_run" = yes ] && dismiss_setup_wizard "$app_pid" 10
	return 0
}

# Waits up to $2 tenths of a second (default 300) for a log line matching $1 (a grep pattern).
wait_for_log() {
	i=0
	until grep -q "$1" "$logs"/*.txt 2>/dev/null; do
		i=$((i + 1))
		[ $i -gt "${2:-300}" ] && return 1
		sleep 0.1
	done
}

# Waits up to $1 tenths of a second (default 300) for the studio to end and checks that it ended with 0.
wait_for_studio_exit() {
	i=0
	while kill -0 "$app_pid" 2>/dev/null; do
		i=$((i + 1))
		[ $i -gt "${1:-300}" ] && fail "the studio did not exit"
		sleep 0.1
	done
	wait "$app_pid"
	status=$?
	app_pid=""
	[ "$status" -eq 0 ] || fail "the studio exited with $status"
}

# Sets WX, WY, WW, WH to the studio window's geometry on the screen.
window_geometry() {
	set -- $(x_window_rect "$window")
	[ $# -eq 4 ] || fail "the studio's window is gone"
	WX=$1 WY=$2 WW=$3 WH=$4
}

# Answers Yes to the frame's own close question: a click on the Yes button of the studio's message box.
answer_frame_close_question() {
	click_widget window=BTMessageBox text=Yes
}

# Closes the studio through the frame's close button, answering its question, and checks that it exits cleanly.
close_studio() {
	click_widget window=TavixBasic in=frame_Titlebar name=exitButton
	answer_frame_close_question
	wait_for_studio_exit 300
}

# Writes the profile's basic.ini for a small, light stream (640x360 at 30 fps, x264 ultrafast at 400 kb/s, 64 kb/s
# of sound) in the simple output mode; lines in $1 join its [SimpleOutput] section.
write_light_stream_profile() {
	cat >"$profile/basic.ini" <<INI
[General]
Name=Untitled

[Output]
Mode=Simple

[SimpleOutput]
${1:+$1
}StreamEncoder=x264
Preset=ultrafast
VBitrate=400
ABitrate=64

[Video]
BaseCX=640
BaseCY=360
OutputCX=640
OutputCY=360
FPSType=0
FPSCommon=30
INI
}

# Goes live on the stand-in as a host does: the title $1 in the broadcast panel, then Apply, pressed again until the
# save goes out (the panel refuses it until it has filled itself from the service); then Start Streaming, the widget
# the selectors after $1 name, pressed again until the live is asked for; then waits for the stream's start.
go_live() {
	gl_title=$1
	shift
	wait_for_request GET 'broadcast-setting/bt-live-stream-setting-info$' 300 0 ||
		fail "the broadcast panel did not ask for the live settings"
	type_into "$gl_title" name=leTitle
	gl_saved=no
	for _ in $(seq 10); do
		click_widget name=btnApply
		wait_for_request PUT 'broadcast-setting/user-boilerplate-text-proc$' 30 0 && { gl_saved=yes; break; }
	done
	[ "$gl_saved" = yes ] || fail "Apply did not save the live settings"
	for _ in $(seq 10); do
		click_widget "$@"
		wait_for_request POST '/streams$' 30 0 && break
	done
	wait_for_log "==== Streaming Start" 300 || fail "the stream did not start"
}

# Starts nginx with its RTMP module on a free local port, recording what it receives under $ingest, and points the
# profile's stream at it with the key $1 (the server's recording is then "$ingest/$1.flv").
start_ingest() {
	ingest="$scratch/ingest"
	mkdir -p "$ingest"
	port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
	cat >"$ingest/nginx.conf" <<CONF
load_module /usr/lib/nginx/modules/ngx_rtmp_module.so;
daemon off;
master_process off;
worker_processes 1;
pid $ingest/nginx.pid;
error_log $ingest/error.log info;
events { worker_connections 64; }
rtmp {
  # Its own log: the module's default is the system's, which a normal user cannot write.
  access_log $ingest/access.log;
  server {
    listen 127.0.0.1:$port;
    chunk_size 4096;
    application live { live on; record all; record_path $ingest; record_unique off; }
  }
}
CONF
	/usr/sbin/nginx -p "$ingest" -c "$ingest/nginx.conf" -e "$ingest/error.log" >/dev/null 2>&1 &
	nginx_pid=$!
	python3 - "$port" <<'PY' || fail "nginx does not listen: $(cat "$ingest/error.log")"
import socket, sys, time
for _ in range(100):
    try:
        socket.create_connection(("127.0.0.1", int(sys.argv[1])), 1).close()
        sys.exit(0)
    except OSError:
        time.sleep(0.1)
sys.exit(1)
PY
	cat >"$profile/service.json" <<JSON
{"type": "rtmp_custom", "settings": {"server": "rtmp://127.0.0.1:$port/live", "key": "$1"}}
JSON
}

# Stops nginx cleanly (SIGQUIT), which finishes its recording.
stop_ingest() {
	kill -QUIT "$nginx_pid"
	i=0
	while kill -0 "$nginx_pid" 2>/dev/null; do
		i=$((i + 1))
		[ $i -gt 100 ] && fail "nginx did not stop"
		sleep 0.1
	done
	nginx_pid=""
}
