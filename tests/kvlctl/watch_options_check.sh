#!/usr/bin/env bash
# The station unit's command line, as the service manager hands it to sh: each setting of
# /etc/default/kvl-watch is one word, and KVL_WATCH_OPTIONS is split into words and never
# expanded as file names.
# Usage: watch_options_check.sh UNIT
set -euo pipefail
unit=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

line=$(grep '^ExecStart=/bin/sh -c ' "$unit")
script=${line#ExecStart=/bin/sh -c \'}
script=${script%\'}
script=${script//\$\$/\$}          # the service manager's "$$" is a dollar sign
script=${script//\/usr\/bin\/kvlctl/$work\/kvlctl}

# A kvlctl that prints its arguments, one a line.
printf '#!/bin/sh\nfor a in "$@"; do printf "%%s\\n" "$a"; done\n' > "$work/kvlctl"
chmod +x "$work/kvlctl"
mkdir "$work/cwd"
touch "$work/cwd/a-file" "$work/cwd/another"

got=$(cd "$work/cwd" && env -i PATH="$PATH" KVL_BACKUP_TO='/var/lib/kvl watch/backups' \
    KVL_HISTORY= KVL_SYNC='/srv/ref' KVL_WATCH_OPTIONS='--prune  *  --json' sh -c "$script")
want=$(printf '%s\n' watch --backup-to '/var/lib/kvl watch/backups' --sync /srv/ref --prune '*' --json)
if [ "$got" != "$want" ]; then
    echo "the unit passes:"; printf '%s\n' "$got"
    echo "instead of:"; printf '%s\n' "$want"
    exit 1
fi
echo ok
