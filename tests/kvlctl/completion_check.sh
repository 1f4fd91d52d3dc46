#!/usr/bin/env bash
# kvlctl's bash completion, as bash runs it on Tab: commands, options, kinds,
# files and folders, the testers' paths after --device and the used slots
# after --slot (a simulated tester on a simulator bus). The zsh and fish
# completions, made from the same help text, offer the same words, where those
# shells are installed. Then the generator on a later help text: commands and
# options it has never seen are completed without a change to it.
#
#   completion_check.sh COMPLETION KVLCTL KVL_TESTER_SIM GENERATOR_DIR
#
# COMPLETION is the bash one; kvlctl.zsh and kvlctl.fish are looked for beside it.
set -u
completion=$(realpath "$1")
zsh_completion=$(dirname "$completion")/kvlctl.zsh
fish_completion=$(dirname "$completion")/kvlctl.fish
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
# The same in zsh, through the function its widget asks ("word TEXT" lines,
# or "files" or "folders"), and in fish, as `complete -C` lists it.
offers_zsh() {
    zsh -fc '. "$1" && shift && _kvlctl_candidates "$@"' zsh "$zsh_completion" "$@" |
        sed 's/^word //' | sort
}
offers_fish() {
    local line=
    shift # the program's name: fish completes "kvlctl" as typed
    line="kvlctl $*"
    fish --no-config -c '. $argv[1]; complete -C $argv[2]' "$fish_completion" "$line" |
        cut -f1 | sort
}
verdict() { # what typed expected actual
    if [ "$4" = "$3" ]; then
        passed=$((passed + 1))
        echo "PASS: $1"
    else
        failed=$((failed + 1))
        printf 'FAIL: %s\n  typed: %s\n  expected: %s\n  offered: %s\n' "$1" "$2" \
            "$(echo $3)" "$(echo $4)"
    fi
}
have_zsh=0
have_fish=0
command -v zsh >/dev/null && [ -f "$zsh_completion" ] && have_zsh=1
command -v fish >/dev/null && [ -f "$fish_completion" ] && have_fish=1
# check DESCRIPTION EXPECTED(one per line) WORDS...: bash alone
check() {
    local what=$1 expected=$2
    shift 2
    verdict "$what" "$*" "$(printf '%s\n' "$expected" | sort)" "$(offers "$completion" "$@")"
}
# check_all DESCRIPTION EXPECTED WORDS...: bash, and zsh and fish where installed
check_all() {
    local what=$1 expected=$2
    shift 2
    expected=$(printf '%s\n' "$expected" | sort)
    verdict "$what" "$*" "$expected" "$(offers "$completion" "$@")"
    ((have_zsh)) && verdict "zsh: $what" "$*" "$expected" "$(offers_zsh "$@")"
    ((have_fish)) && verdict "fish: $what" "$*" "$expected" "$(offers_fish "$@")"
    return 0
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
check_all "commands" "$(printf '%s\n' devices info slots read send delete backup restore diff sync watch history report doctor station help)" kvlctl ""
check_all "commands by their start" "$(printf '%s\n' read restore report)" kvlctl re
check_all "commands after help" "$(printf '%s\n' read restore report)" kvlctl help re
check_all "options by their start" "$(printf '%s\n' --replace-products)" kvlctl restore B --rep
every='--json
--quiet
--color
--help
--version'
tester='--device
--debug'
check_all "only info's options" "$every
$tester" kvlctl info --
check_all "no tester's options for history" "$every
--count
--since" kvlctl history R --
check_all "watch takes --debug, not --device" "--debug" kvlctl watch --de
check_all "read's options besides" "$every
$tester
--slot
--output
--engineering
--yes" kvlctl read product --
check_all "a short name of the command's option" "-o" kvlctl read product -o
check_all "not another command's short name" "" kvlctl info -o
check_all "only the options of every command before the command" "$every" kvlctl --
check_all "kinds after read" "$kinds" kvlctl read ""
check_all "kinds after an option and its value" "$kinds" kvlctl read --slot 3 ""
check_all "kinds by their start" "normalization" kvlctl --json read no
check_all "nothing once the argument is given" "" kvlctl read product ""
check_all "the words of --color" "$(printf '%s\n' auto always never)" kvlctl diff D --color ""
check_all "the words of --format by their start" "csv" kvlctl report --format c
check "the words of --color= in one word" "--color=always" kvlctl info --color=al
# Without a tester there is no slot to offer.
KVL_HID_BUS="$work/no-bus" check_all "no slot without a tester" "" kvlctl read product --slot ""
check "files for send" "$work/files/Wheat.txt
$work/files/folder" kvlctl send "$work/files/"
if ((have_zsh)); then
    verdict "zsh: files for send" "send" files "$(offers_zsh kvlctl send "$work/files/")"
    verdict "zsh: folders for backup" "backup" folders "$(offers_zsh kvlctl backup "$work/files/")"
fi
if ((have_fish)); then
    verdict "fish: files for send" "send" "$(printf '%s\n' "$work/files/Wheat.txt" "$work/files/folder/")" \
        "$(offers_fish kvlctl send "$work/files/")"
    verdict "fish: folders for backup" "backup" "$work/files/folder/" \
        "$(offers_fish kvlctl backup "$work/files/")"
fi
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
check_all "devices after --device" "$listed" kvlctl info --device ""
# The simulated tester holds products in slots 1, 2, 3 and 5; slot 4 is free.
check_all "used slots after --slot" "$(printf '%s\n' 1 2 3 5)" kvlctl delete --slot ""
check_all "used slots of the tester --device names" "$(printf '%s\n' 1 2 3 5)" \
    kvlctl read product --device "$listed" --slot ""
check_all "no slots of a tester that is not there" "" kvlctl delete --device /nowhere --slot ""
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
