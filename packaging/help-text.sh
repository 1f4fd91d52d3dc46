#!/bin/sh
# Writes what `PROGRAM --help` prints into OUTPUT, for the manual page and the
# bash completion made from it. Fails when the program fails or prints nothing,
# so a broken help text stops the build instead of shipping an empty page.
#
#   help-text.sh PROGRAM OUTPUT
set -eu
program=$1
output=$2
"$program" --help >"$output.tmp"
if [ ! -s "$output.tmp" ]; then
    echo "$program --help printed nothing" >&2
    exit 1
fi
mv "$output.tmp" "$output"
