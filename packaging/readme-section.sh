#!/bin/sh
# Writes one "## HEADING" section of a Markdown file, gzipped as Debian ships documents
# (best compression, no name or time stamp inside), into OUTPUT.
#
#   readme-section.sh README HEADING OUTPUT
set -eu
readme=$1
heading=$2
output=$3
awk -v heading="## $heading" '
    $0 == heading { on = 1 }
    on && /^## / && $0 != heading { exit }
    on { print }
' "$readme" >"$output.md"
if [ ! -s "$output.md" ]; then
    echo "$readme has no section \"## $heading\"" >&2
    exit 1
fi
gzip -9 -n -c "$output.md" >"$output.tmp"
rm -f "$output.md"
mv "$output.tmp" "$output"
