#!/bin/sh
# Makes kvlctl's completion for one shell from its help text (see
# help2completion.awk); the template's name says the shell: kvlctl.zsh.in.
#
#   make-completion.sh HELP TEMPLATE OUTPUT
set -eu
case $2 in
*.zsh.in) shell=zsh ;;
*.fish.in) shell=fish ;;
*) shell=bash ;;
esac
awk -v shell="$shell" -f "$(dirname "$0")/help2completion.awk" "$1" "$2" >"$3.tmp"
mv "$3.tmp" "$3"
