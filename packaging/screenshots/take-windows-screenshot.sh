#!/usr/bin/env bash
# Takes windows-main-window.png: the Windows build's window (Qt's native Windows
# style) under Wine on a virtual display, beside the simulated tester, with the
# first product file read into the viewer, as take-screenshot.sh does on Linux.
# Needs the Windows build (scripts/windows.sh) and Debian's xvfb, xauth, xdotool
# and imagemagick.
#
#   packaging/screenshots/take-windows-screenshot.sh [BUILD_DIR]
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
build="$(cd "${1:-$here/../../build-windows}" && pwd)"

if [ -z "${DISPLAY:-}" ] || [ "${KVL_SCREENSHOT_XVFB:-}" != 1 ]; then
    exec env KVL_SCREENSHOT_XVFB=1 xvfb-run -a -s "-screen 0 1024x768x24" "$0" "$build"
fi

bus="$(mktemp -d -t kvl-bus-XXXXXX)"
# A Wine prefix of its own: one whose server started with no display (the tests',
# offscreen) makes no window.
export KVL_HID_BUS="$bus" KVL_LOCK_DIR="$bus" WINEQT_QPA_PLATFORM=windows \
    KVL_WINEPREFIX="$build/wine-screenshot"
"$build/wine-run.sh" "$build/sim/kvl-tester-sim.exe" "$bus" >/dev/null 2>&1 &
sim=$!
"$build/wine-run.sh" "$build/app/kvl-utility.exe" >/dev/null 2>&1 &
app=$!
trap 'kill $app $sim 2>/dev/null; wait; rm -rf "$bus"' EXIT

window="$(xdotool search --sync --name '^Kavelo \(KVL\) USB Utility$' | head -1)"
sleep 10 # the tester connects and the slots are listed (Wine starts slowly)
# The product list's arrow, then its first entry (a few pixels lower than on
# Linux: Wine's menu bar is taller): the file is read into the viewer.
xdotool mousemove --window "$window" 160 128 click 1
sleep 1
xdotool mousemove --window "$window" 80 150 click 1
sleep 1
xdotool mousemove 1000 750 # no hover highlight
sleep 0.5
import -window "$window" "$here/windows-main-window.png"
echo "wrote $here/windows-main-window.png"
