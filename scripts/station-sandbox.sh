#!/usr/bin/env bash
# Runs the station as the shipped unit runs it, under systemd, on a machine whose PID 1 is
# not systemd (a container, a CI runner): boots this machine's own /usr in a throw-away
# container (systemd-nspawn --volatile=yes, loopback only), and inside it makes the user
# kvl, installs packaging/station/kvl-watch.service with kvlctl from BUILD, serves a history
# remote with `git daemon` on 127.0.0.1, plugs in a simulated tester, starts the service
# (watch --once: back up, commit, push), then runs git in the unit's sandbox with
# systemd-run and the unit's own settings, rates the unit with systemd-analyze security,
# and runs kvlctl doctor as root and as kvl. Needs root and systemd-container.
#
#   scripts/station-sandbox.sh [BUILD]
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
build="$(cd "${1:-$top/build}" && pwd)"
command -v systemd-nspawn >/dev/null || { echo "needs systemd-nspawn (apt-get install systemd-container)" >&2; exit 1; }
box="$(mktemp -d -t kvl-sandbox-XXXXXX)"
machine="kvlbox$$"
cat >"$box/inside.sh" <<'EOF'
#!/bin/bash
set -euo pipefail
B=/opt/build S=/opt/src
as_kvl() { setpriv --reuid=kvl --regid=kvl --clear-groups env HOME=/var/lib/kvl-watch "$@"; }
ip link set lo up 2>/dev/null || true
systemd-sysusers "$S/packaging/station/kvl.sysusers"
sed "s|/usr/bin/kvlctl|$B/app/kvlctl/kvlctl|" "$S/packaging/station/kvl-watch.service" \
    >/etc/systemd/system/kvl-watch.service
mkdir -p /etc/systemd/system/kvl-watch.service.d /etc/default
printf '[Service]\nEnvironment=KVL_HID_BUS=/var/lib/kvl-watch/bus\n' \
    >/etc/systemd/system/kvl-watch.service.d/bus.conf
printf '%s\n' KVL_BACKUP_TO=/var/lib/kvl-watch/backups KVL_HISTORY=/var/lib/kvl-watch/history \
    KVL_SYNC= KVL_WATCH_OPTIONS=--once >/etc/default/kvl-watch
# Only loopback here: waiting for the network would last its 2-minute timeout.
systemctl mask -q systemd-networkd-wait-online.service
systemctl daemon-reload
git init -q --bare /srv/fleet.git
git daemon --reuseaddr --base-path=/srv --export-all --enable=receive-pack \
    --listen=127.0.0.1 --port=9418 --detach --pid-file=/run/git-daemon.pid
sleep 1
install -d -o kvl -g kvl -m 0700 /var/lib/kvl-watch /var/lib/kvl-watch/bus
(umask 077 && as_kvl git clone -q git://127.0.0.1/fleet.git /var/lib/kvl-watch/history 2>/dev/null)
as_kvl git -C /var/lib/kvl-watch/history config user.name "Station 1"
as_kvl git -C /var/lib/kvl-watch/history config user.email station1@example.org
as_kvl git -C /var/lib/kvl-watch/history commit -q --allow-empty -m start
as_kvl git -C /var/lib/kvl-watch/history push -q -u origin HEAD
as_kvl "$B/sim/kvl-tester-sim" --serial KV-77 /var/lib/kvl-watch/bus 2>/dev/null &
sleep 2
echo "== the service, as shipped:"
systemctl enable -q kvl-watch
systemctl start kvl-watch
sleep 5
journalctl -u kvl-watch --no-pager -o cat
echo "== the remote:"
git --git-dir=/srv/fleet.git log --oneline --all
echo "== git in the unit's sandbox (systemd-run with the unit's settings):"
props=()
while IFS= read -r line; do props+=(-p "$line"); done < <(
    sed -n '/^\[Service\]/,/^\[Install\]/p' /etc/systemd/system/kvl-watch.service | grep -E \
        '^(UMask|Protect[A-Za-z]*|ReadWritePaths|Private[A-Za-z]*|ProcSubset|RemoveIPC|MemoryDenyWriteExecute|NoNewPrivileges|Device[A-Za-z]*|Restrict[A-Za-z]*|LockPersonality|SystemCall[A-Za-z]*|CapabilityBoundingSet)=')
systemd-run --wait --pipe --quiet -p User=kvl -p Group=kvl "${props[@]}" sh -c '
    cd /var/lib/kvl-watch/history && git ls-remote origin &&
    echo sandbox >KV-77/note.txt && git add KV-77/note.txt &&
    git commit -qm "a commit from the sandbox" && git push -q && git log --oneline -1 &&
    echo "processes seen in /proc: $(ls /proc | grep -c "^[0-9]")"'
echo "== systemd-analyze security:"
systemd-analyze security kvl-watch --no-pager | tail -1
echo "== kvlctl doctor, as root and as kvl:"
KVL_HID_BUS=/var/lib/kvl-watch/bus "$B/app/kvlctl/kvlctl" doctor || true
as_kvl env KVL_HID_BUS=/var/lib/kvl-watch/bus "$B/app/kvlctl/kvlctl" doctor || true
EOF
systemd-nspawn -D / --volatile=yes --private-network --register=no --keep-unit -M "$machine" \
    --bind-ro="$build":/opt/build --bind-ro="$top":/opt/src --bind-ro="$box":/opt/box \
    --boot --console=read-only -- systemd.firstboot=off </dev/null >"$box/boot.log" 2>&1 &
nspawn=$!
trap 'kill $nspawn 2>/dev/null; wait $nspawn 2>/dev/null; rm -rf "$box"' EXIT
leader=
for _ in $(seq 60); do
    leader=$(pgrep -P "$nspawn" || true)
    [ -n "$leader" ] && nsenter -t "$leader" -a systemctl is-system-running --wait >/dev/null 2>&1 &&
        break
    sleep 1
done
[ -n "$leader" ] || { cat "$box/boot.log"; echo "the container did not boot" >&2; exit 1; }
timeout 180 nsenter -t "$leader" -a /bin/bash /opt/box/inside.sh
