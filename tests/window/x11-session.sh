# Shared by the window tests that run the studio under Xvfb (sourced, not run): the common X session with a scratch
# profile and collection folder, and screen reads.
# Callers set `bin` (the tavixlive executable) before calling start_studio.

. "$(dirname "$0")/../common/studio-x11.sh"
require_tools Xvfb xdotool import convert

profile="$base/basic/profiles/Untitled"
collections="$base/basic/scenes"
mkdir -p "$profile" "$collections"
write_studio_config Untitled
unset QT_QPA_PLATFORM

# The hex colour (rrggbb) of the screen pixel at $1,$2.
pixel_at() {
	import -window root -crop "1x1+$1+$2" -depth 8 txt:- 2>/dev/null | sed -n 's/.*#\([0-9A-Fa-f]\{6\}\).*/\1/p' | head -n 1
}
