#!/usr/bin/env bash
# Runs every fuzz target over its seeds, then on fresh input for a while.
#
#   scripts/fuzz.sh BUILD_DIR [SECONDS_PER_TARGET]     (default 60)
#
# BUILD_DIR is a clang build configured with -DKVL_FUZZ=ON. What the targets find
# goes to a scratch directory, or to $KVL_FUZZ_WORK, which is kept: run longer
# with the same directory to go on from the grown corpus. An input that breaks a
# target is saved there as <target>-crash-* (or -timeout-, -leak-, -oom-) and the
# script fails; once the fault is fixed, add the input to tests/fuzz/corpus/<target>/.
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
build="$(cd "${1:?usage: fuzz.sh BUILD_DIR [SECONDS_PER_TARGET]}" && pwd)"
seconds="${2:-60}"
targets=(reportdescriptor replytext productname simbus pcfile manifest record)

if [ -n "${KVL_FUZZ_WORK:-}" ]; then
    work="$KVL_FUZZ_WORK"
    mkdir -p "$work"
else
    work="$(mktemp -d -t kvl-fuzz-XXXXXX)"
    trap 'rm -rf "$work"' EXIT
fi

failed=()
for t in "${targets[@]}"; do
    program="$build/tests/fuzz/fuzz_$t"
    [ -x "$program" ] || { echo "$program is missing: configure with clang and -DKVL_FUZZ=ON" >&2; exit 1; }
    extra=()
    # A PC file may hold up to 64 KiB; the other inputs are short.
    [ "$t" = pcfile ] && extra+=(-max_len=66000)
    mkdir -p "$work/$t"
    start=$(date +%s)
    # New inputs go to the first directory; the seeds in the repository stay as they are.
    if "$program" "$work/$t" "$top/tests/fuzz/corpus/$t" -max_total_time="$seconds" \
        -timeout=10 -print_final_stats=1 -artifact_prefix="$work/$t-" "${extra[@]}" \
        >"$work/$t.log" 2>&1; then
        runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$work/$t.log")
        echo "fuzz_$t: ${runs:-?} inputs in $(($(date +%s) - start)) s, no fault"
    else
        echo "fuzz_$t: FAILED after $(($(date +%s) - start)) s; log and input in $work"
        tail -n 60 "$work/$t.log"
        failed+=("$t")
    fi
done
if [ ${#failed[@]} -gt 0 ]; then
    [ -z "${KVL_FUZZ_WORK:-}" ] && trap - EXIT && echo "Kept $work"
    exit 1
fi
