#!/usr/bin/env bash
# Takes the screenshot that the AppStream data shows (main-window.png here): the
# built window beside the simulated tester on a virtual display, with the first
# product file read into the viewer. Needs Debian's xvfb, xauth, xdotool and
# imagemagick; run it again when the window changes.
#
#   packaging/screenshots/take-screenshot.sh [BUILD_DIR]
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
build="$(cd "${1:-$here/../../build}" && pwd)"

if [ -z "${DISPLAY:-}" ] || [ "${KVL_SCREENSHOT_XVFB:-}" != 1 ]; then
    exec env KVL_SCREENSHOT_XVFB=1 xvfb-run -a -s "-screen 0 1024x768x24" "$0" "$build"
fi

bus="$(mktemp -d -t kvl-bus-XXXXXX)"
export KVL_HID_BUS="$bus" KVL_LOCK_DIR="$bus"
"$build/sim/kvl-tester-sim" "$bus" >/dev/null 2>&1 &
sim=$!
"$build/app/kvl-utility" &
app=$!
trap 'kill $app $sim 2>/dev/null; wait; rm -rf "$bus"' EXIT

window="$(xdotool search --sync --name '^Kavelo \(KVL\) USB Utility$' | head -1)"
sleep 2 # the tester connects and the slots are listed
# The product list's arrow, then its first entry: the file is read into the viewer.
xdotool mousemove --window "$window" 157 124 click 1
sleep 1
xdotool mousemove --window "$window" 80 145 click 1
sleep 1
xdotool mousemove 1000 750 # no hover highlight
sleep 0.5
import -window "$window" "$here/main-window.png"
echo "wrote $here/main-window.png"
