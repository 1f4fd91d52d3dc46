#!/usr/bin/env bash
# kvlctl's bash completion, as bash runs it on Tab: commands, options, kinds,
# files and folders, and the testers' paths after --device (a simulated tester
# on a simulator bus). Then the generator on a later help text: commands and
# options it has never seen are completed without a change to it.
#
#   completion_check.sh COMPLETION KVLCTL KVL_TESTER_SIM GENERATOR_DIR
set -u
completion=$(realpath "$1")
kvlctl=$(realpath "$2")
sim=$(realpath "$3")
generator=$(realpath "$4")
passed=0
failed=0

work=$(mktemp -d)
sim_pid=
trap '[ -n "$sim_pid" ] && kill "$sim_pid" 2>/dev/null; wait; rm -rf "$work"' EXIT

# What Tab offers for a command line; the last word is the one being completed.
offers() { # completion-file words...
    local file=$1
    shift
    (
        . "$file" || exit 1
        COMP_WORDS=("$@")
        COMP_CWORD=$(($# - 1))
        _kvlctl
        printf '%s\n' "${COMPREPLY[@]}" | sort
    )
}
# check DESCRIPTION EXPECTED(one per line) WORDS...
check() {
    local what=$1 expected=$2 actual
    shift 2
    actual=$(offers "$completion" "$@")
    expected=$(printf '%s\n' "$expected" | sort)
    if [ "$actual" = "$expected" ]; then
        passed=$((passed + 1))
        echo "PASS: $what"
    else
        failed=$((failed + 1))
        printf 'FAIL: %s\n  typed: %s\n  expected: %s\n  offered: %s\n' "$what" "$*" \
            "$(echo $expected)" "$(echo $actual)"
    fi
}

mkdir -p "$work/bin" "$work/files/folder"
ln -s "$kvlctl" "$work/bin/kvlctl"
export PATH="$work/bin:$PATH"
touch "$work/files/Wheat.txt" "$work/files/folder/inside.txt"

kinds='product
calibration
diagnostic
language
normalization
key'
check "commands" "$(printf '%s\n' devices info slots read send delete backup restore diff sync watch history report doctor help)" kvlctl ""
check "commands by their start" "$(printf '%s\n' read restore report)" kvlctl re
check "commands after help" "$(printf '%s\n' read restore report)" kvlctl help re
check "options by their start" "$(printf '%s\n' --replace-products)" kvlctl restore B --rep
every='--json
--device
--debug
--help
--version'
check "only info's options" "$every" kvlctl info --
check "read's options besides" "$every
--slot
--output
--engineering
--yes" kvlctl read product --
check "a short name of the command's option" "-o" kvlctl read product -o
check "not another command's short name" "" kvlctl info -o
check "only the options of every command before the command" "$every" kvlctl --
check "kinds after read" "$kinds" kvlctl read ""
check "kinds after an option and its value" "$kinds" kvlctl read --slot 3 ""
check "kinds by their start" "normalization" kvlctl --json read no
check "nothing once the argument is given" "" kvlctl read product ""
check "nothing for a slot number" "" kvlctl read product --slot ""
check "files for send" "$work/files/Wheat.txt
$work/files/folder" kvlctl send "$work/files/"
check "files for -o" "$work/files/Wheat.txt
$work/files/folder" kvlctl read language -o "$work/files/"
check "folders only for backup" "$work/files/folder" kvlctl backup "$work/files/"

# --device: the paths that `kvlctl devices` lists, in the first column.
export KVL_HID_BUS="$work/bus"
mkdir -p "$KVL_HID_BUS"
"$sim" "$KVL_HID_BUS" >"$work/sim.log" 2>&1 &
sim_pid=$!
for _ in $(seq 100); do
    device=$(find "$KVL_HID_BUS" -mindepth 1 -maxdepth 1 -type s | head -1)
    [ -n "$device" ] && break
    sleep 0.1
done
listed=$(kvlctl devices | sed 's/  .*//')
if [ -z "$listed" ]; then
    failed=$((failed + 1))
    echo "FAIL: the simulated tester did not come up (kvlctl devices lists nothing)"
    cat "$work/sim.log"
fi
check "devices after --device" "$listed" kvlctl info --device ""
check "devices after --device=" "$listed" kvlctl info --device = ""
check "devices after --device= in one word" "--device=$listed" kvlctl info --device=
check "a device's command after --device and its path" "$(printf '%s\n' read report restore)" \
    kvlctl --device "$listed" re
kill "$sim_pid"
wait "$sim_pid" 2>/dev/null
sim_pid=

# A later kvlctl: the generator takes what its --help says.
cat >"$work/later.help" <<'HELP'
Usage: kvlctl COMMAND [ARGUMENT] [OPTIONS]

Commands:
  devices                 List the plugged-in testers.
  read KIND [--slot N]    Read a stored file.
  diff DIR                Compare the tester with DIR.
  sync DIR [--prune]
                          Bring the tester to DIR.
  watch --backup-to DIR   Back up every tester that is plugged in.

Options:
  --slot N                Product slot.
  --prune                 sync: delete what DIR does not hold.
  --dry-run               sync: say what would be done.
  --backup-to DIR         watch: where the backups go.
  --device=PATH           The tester to use.
  -V, --version           Show the version.

Exit status: 0 done, 5 differs.
HELP
if sh "$generator/make-completion.sh" "$work/later.help" "$generator/kvlctl.bash.in" \
    "$work/later.bash"; then
    completion="$work/later.bash"
    check "later: new commands" "$(printf '%s\n' devices read diff sync watch)" kvlctl ""
    check "later: new options" "$(printf '%s\n' --dry-run --device)" kvlctl sync D --d
    check "later: short and long names" "$(printf '%s\n' -V)" kvlctl -V
    check "later: folders for a new command's argument" "$work/files/folder" \
        kvlctl diff "$work/files/"
    check "later: folders for a new option's value" "$work/files/folder" \
        kvlctl watch --backup-to "$work/files/"
    check "later: no argument for a command without one" "" kvlctl watch ""
else
    failed=$((failed + 1))
    echo "FAIL: the generator refused a later help text"
fi

# A help text without commands is refused, not made into an empty completion.
printf 'Usage: kvlctl\n\nOptions:\n  --json   JSON.\n' >"$work/broken.help"
if sh "$generator/make-completion.sh" "$work/broken.help" "$generator/kvlctl.bash.in" \
    "$work/broken.bash" 2>/dev/null || [ -e "$work/broken.bash" ]; then
    failed=$((failed + 1))
    echo "FAIL: a help text without commands made a completion"
else
    passed=$((passed + 1))
    echo "PASS: a help text without commands is refused"
fi

echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
