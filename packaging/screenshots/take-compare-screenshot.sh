#!/usr/bin/env bash
# Takes the AppStream screenshot of KVL > Compare With Folder... (compare.png
# here): the built window beside the simulated tester on a virtual display,
# compared with a season's folder of product files in which one product
# differs, one is new and two of the tester's are missing. Needs Debian's xvfb,
# xauth, xdotool and imagemagick; run it again when the dialog changes.
#
#   packaging/screenshots/take-compare-screenshot.sh [BUILD_DIR]
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
top="$(cd "$here/../.." && pwd)"
build="$(cd "${1:-$top/build}" && pwd)"

if [ -z "${DISPLAY:-}" ] || [ "${KVL_SCREENSHOT_XVFB:-}" != 1 ]; then
    exec env KVL_SCREENSHOT_XVFB=1 xvfb-run -a -s "-screen 0 1024x768x24" "$0" "$build"
fi

bus="$(mktemp -d -t kvl-bus-XXXXXX)"
work="$(mktemp -d -t kvl-season-XXXXXX)"
season="$work/Season 2027"
mkdir "$season"
export KVL_HID_BUS="$bus" KVL_LOCK_DIR="$bus"
"$build/sim/kvl-tester-sim" "$bus" >/dev/null 2>&1 &
sim=$!
app=
trap 'kill $app $sim 2>/dev/null; wait; rm -rf "$bus" "$work"' EXIT

# The season's folder: the tester's wheat as it is, its barley with another
# moisture line, and a rye it lacks (CR LF line ends, as the tester keeps them).
samples="$top/sim/samples"
cp "$samples/product-wheat.txt" "$season/wheat.txt"
sed 's/^13\.5\r$/11.0\r/' "$samples/product-barley.txt" >"$season/barley.txt"
printf 'P\r\n77\r\nRye 9\r\n9.5\r\n0.5120\r\n-1.870\r\n9.96\r\n0.0210\r\n6.0\r\n26.0\r\n' \
    >"$season/rye.txt"

"$build/app/kvl-utility" &
app=$!
window="$(xdotool search --sync --name '^Kavelo \(KVL\) USB Utility$' | head -1)"
sleep 2 # the tester connects and the slots are listed
# KVL on the menu bar, then its third item.
xdotool mousemove --window "$window" 52 10 click 1
sleep 1
xdotool mousemove --window "$window" 110 72 click 1
xdotool search --sync --name '^Compare With Folder$' >/dev/null
sleep 1
# The folder dialog takes a typed path.
xdotool type --delay 5 "$season"
xdotool key Return
sleep 2
compare="$(xdotool search --name '^Compare With Folder$' | tail -1)"
xdotool mousemove 1000 750 # no hover highlight
sleep 0.5
import -window "$compare" "$here/compare.png"
echo "wrote $here/compare.png"
