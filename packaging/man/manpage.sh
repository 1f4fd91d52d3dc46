#!/bin/sh
# Makes a manual page, OUTPUT (troff) and OUTPUT.gz (as Debian installs it: the
# best compression, no name or time stamp inside), from texts written as help
# text is (see help2troff.awk). The section is OUTPUT's extension: kvlctl.1, kvl-watch.service.8.
#
#   manpage.sh OUTPUT NAME SUMMARY DATE SOURCE TEXT...
set -eu
output=$1
name=$2
summary=$3
date=$4
source=$5
shift 5
section=${output##*.}
awk -f "$(dirname "$0")/help2troff.awk" -v name="$name" -v section="$section" -v summary="$summary" \
    -v date="$date" -v source="$source" "$@" >"$output.tmp"
mv "$output.tmp" "$output"
gzip -9 -n -c "$output" >"$output.gz.tmp"
mv "$output.gz.tmp" "$output.gz"
