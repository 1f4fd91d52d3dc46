#!/usr/bin/env bash
# Every include in the product code must point down the layers or stay in its
# own folder, and be written from the project root ("tester/TesterLink.h").
#   buildinfo, files  <  hid  <  simbus  <  tester  <  ui | app/kvlctl | bench  <  app
# sim/ stands beside them and may use the layers below the front ends.
# Usage: check-layers.sh SOURCE_DIR
set -euo pipefail
cd "$1"

# The folders each folder may include from, besides itself.
allowed() {
    case "$1" in
    buildinfo) echo "" ;;
    files) echo "" ;;
    hid) echo "" ;;
    simbus) echo "hid" ;;
    tester) echo "buildinfo files hid simbus" ;;
    sim) echo "files hid simbus tester" ;;
    ui) echo "buildinfo files hid tester" ;;
    app/kvlctl) echo "buildinfo files hid tester" ;;
    bench) echo "buildinfo files hid simbus tester ui sim" ;;
    app) echo "buildinfo files hid simbus tester ui" ;;
    *) return 1 ;;
    esac
}

# The folder a path belongs to: app/kvlctl is a front end of its own inside app/.
folder_of() {
    case "$1" in
    app/kvlctl/*) echo app/kvlctl ;;
    */*) echo "${1%%/*}" ;;
    *) echo "" ;;
    esac
}

failures=0
while IFS= read -r file; do
    own="$(folder_of "$file")"
    ok_list="$(allowed "$own")" || continue
    while IFS=: read -r line include; do
        [ -n "$line" ] || continue
        case "$include" in
        ui_*.h | *.moc) continue ;; # generated next to the target
        */*) ;;
        *)
            echo "$file:$line: \"$include\" is not written from the project root"
            failures=$((failures + 1))
            continue
            ;;
        esac
        target="$(folder_of "$include")"
        [ "$target" = "$own" ] && continue
        if ! [[ " $ok_list " == *" $target "* ]]; then
            echo "$file:$line: $own may not include \"$include\" ($target is not below it)"
            failures=$((failures + 1))
        fi
    done < <(grep -n '^[[:space:]]*#[[:space:]]*include[[:space:]]*"' "$file" |
        sed -E 's/^([0-9]+):.*#[[:space:]]*include[[:space:]]*"([^"]+)".*/\1:\2/')
done < <(find buildinfo files hid simbus tester sim ui app bench -type f \
    \( -name '*.h' -o -name '*.cpp' -o -name '*.in' \) | sort)

if [ "$failures" -ne 0 ]; then
    echo "$failures include(s) against the layers"
    exit 1
fi
echo "every include follows the layers"
