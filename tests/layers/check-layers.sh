#!/usr/bin/env bash
# Every include in the product code must point down the layers or stay in its
# own folder, and be written from the project root ("tester/TesterLink.h").
# What each folder may include is what its build targets link (LAYERS, written
# by CMake from the link graph: "uses FOLDER FOLDERS..."); a header a target
# keeps to itself ("private FOLDER/HEADER") is included from its own folder only.
# Usage: check-layers.sh SOURCE_DIR LAYERS
set -euo pipefail
layers="$(realpath "$2")"
cd "$1"

declare -A uses=()
declare -A private=()
while IFS=$'\t' read -r what name rest; do
    case "$what" in
    uses) uses[$name]="${uses[$name]:-} $rest" ;; # a folder of several targets may use each one's
    private) private[$name]=1 ;;
    esac
done <"$layers"
if [ "${#uses[@]}" -eq 0 ]; then
    echo "$layers names no folder: configure the build first"
    exit 1
fi
# The longest folder first: app/kvlctl is a front end of its own inside app/.
mapfile -t folders < <(printf '%s\n' "${!uses[@]}" | awk '{ print length, $0 }' | sort -rn | cut -d' ' -f2-)

folder_of() {
    local folder
    for folder in "${folders[@]}"; do
        case "$1" in "$folder"/*)
            echo "$folder"
            return
            ;;
        esac
    done
    case "$1" in */*) echo "${1%%/*}" ;; *) echo "" ;; esac
}

failures=0
while IFS= read -r file; do
    own="$(folder_of "$file")"
    [ -n "${uses[$own]+set}" ] || continue
    ok_list="${uses[$own]}"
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
        if [ -n "${private[$include]+set}" ] && [ "$target" != "$own" ]; then
            echo "$file:$line: \"$include\" is private to $target"
            failures=$((failures + 1))
            continue
        fi
        [ "$target" = "$own" ] && continue
        if ! [[ " $ok_list " == *" $target "* ]]; then
            echo "$file:$line: $own may not include \"$include\" ($own does not link $target)"
            failures=$((failures + 1))
        fi
    done < <(grep -n '^[[:space:]]*#[[:space:]]*include[[:space:]]*"' "$file" |
        sed -E 's/^([0-9]+):.*#[[:space:]]*include[[:space:]]*"([^"]+)".*/\1:\2/')
done < <(find "${folders[@]}" -type f \( -name '*.h' -o -name '*.cpp' -o -name '*.in' \) | sort -u)

if [ "$failures" -ne 0 ]; then
    echo "$failures include(s) against the layers"
    exit 1
fi
echo "every include follows the layers"
