#!/bin/sh
# Makes kvlctl's bash completion from its help text (see help2completion.awk).
#
#   make-completion.sh HELP TEMPLATE OUTPUT
set -eu
awk -f "$(dirname "$0")/help2completion.awk" "$1" "$2" >"$3.tmp"
mv "$3.tmp" "$3"
