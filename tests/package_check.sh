#!/bin/sh
# Builds the two Debian packages from a finished build directory into a scratch directory
# and checks what a user gets from them:
#   kvlctl       the command-line program (no GUI library), the udev rule, the station
#                service (unit, sysusers file, settings as a conffile), manual page, bash
#                completion, the README's account of the commands, and dependencies on
#                QtCore, hidapi, libudev and git only;
#   kvl-utility  the window program, menu entry, icons, AppStream data and manual page,
#                depending on kvlctl and recommending qt6-wayland.
# Both: Debian's hardening (fortify, stack protector, relro, now), no .comment section,
# lintian --pedantic with nothing but the overrides, systemd-analyze verify and security on
# the unit, the maintainer scripts as dh_installsystemd writes them, an install, upgrade,
# removal and purge into a clean root that leaves nothing behind (and no enable link), and
# the install beside an account kvl in odd states, with and without systemd-sysusers.
#
#   package_check.sh BUILD_DIR
set -u

build=${1:?usage: package_check.sh BUILD_DIR}
id=org.kvlutility.KvlUsbUtility
passed=0
failed=0

pass() { passed=$((passed + 1)); echo "PASS: $1"; }
fail() { failed=$((failed + 1)); echo "FAIL: $1"; }
check() { # description, command...
    what=$1
    shift
    if "$@"; then pass "$what"; else fail "$what"; fi
}

for tool in cpack dpkg dpkg-deb dpkg-shlibdeps desktop-file-validate readelf appstreamcli \
    lintian man systemd-analyze; do
    if ! command -v "$tool" >/dev/null 2>&1; then
        echo "FAIL: $tool is missing (packages cmake, dpkg-dev, desktop-file-utils, binutils," \
            "appstream, lintian, man-db, systemd; scripts/deps.sh installs them)"
        exit 1
    fi
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

if ! cpack --config "$build/CPackConfig.cmake" -G DEB -B "$work/out" >"$work/cpack.log" 2>&1; then
    cat "$work/cpack.log"
    echo "FAIL: cpack"
    exit 1
fi
debs=$(cd "$work/out" && ls ./*.deb)
echo "packages:" $debs
cli=$(ls "$work"/out/kvlctl_*.deb 2>/dev/null)
gui=$(ls "$work"/out/kvl-utility_*.deb 2>/dev/null)
if [ "$(echo $debs | wc -w)" -ne 2 ] || [ ! -f "$cli" ] || [ ! -f "$gui" ]; then
    echo "FAIL: expected kvlctl_*.deb and kvl-utility_*.deb in $work/out"
    exit 1
fi

for deb in "$cli" "$gui"; do
    name=$(dpkg-deb -f "$deb" Package)
    dpkg-deb -c "$deb" | awk '{ print $6 }' >"$work/$name.contents"
    dpkg-deb -x "$deb" "$work/root"
done
holds() { grep -qx "$2" "$work/$1.contents"; }
for file in ./usr/bin/kvlctl ./usr/lib/udev/rules.d/70-kvl-utility.rules \
    ./usr/lib/systemd/system/kvl-watch.service ./usr/lib/sysusers.d/kvl.conf \
    ./etc/default/kvl-watch ./usr/share/man/man1/kvlctl.1.gz \
    ./usr/share/man/man8/kvl-watch.service.8.gz \
    ./usr/share/bash-completion/completions/kvlctl ./usr/share/zsh/vendor-completions/_kvlctl \
    ./usr/share/fish/vendor_completions.d/kvlctl.fish ./usr/share/doc/kvlctl/README.md.gz \
    ./usr/share/doc/kvlctl/copyright ./usr/share/doc/kvlctl/changelog.Debian.gz; do
    check "kvlctl holds $file" holds kvlctl "$file"
done
for file in ./usr/bin/kvl-utility "./usr/share/applications/$id.desktop" \
    "./usr/share/icons/hicolor/48x48/apps/$id.png" \
    "./usr/share/icons/hicolor/scalable/apps/$id.svg" "./usr/share/metainfo/$id.metainfo.xml" \
    ./usr/share/man/man1/kvl-utility.1.gz ./usr/share/doc/kvl-utility/copyright \
    ./usr/share/doc/kvl-utility/changelog.Debian.gz; do
    check "kvl-utility holds $file" holds kvl-utility "$file"
done
only_in_kvlctl() { ! grep -Eq 'kvlctl|udev|systemd|sysusers|default/kvl' "$work/kvl-utility.contents"; }
check "kvl-utility holds nothing of kvlctl's" only_in_kvlctl
conffile() { dpkg-deb -I "$cli" conffiles | grep -qx /etc/default/kvl-watch; }
check "the station's settings are a conffile" conffile

# Dependencies, as dpkg-shlibdeps computed them.
cli_depends=$(dpkg-deb -f "$cli" Depends)
gui_depends=$(dpkg-deb -f "$gui" Depends)
echo "kvlctl Depends: $cli_depends"
echo "kvl-utility Depends: $gui_depends"
echo "kvl-utility Recommends: $(dpkg-deb -f "$gui" Recommends)"
# Each package kvlctl needs, without the version: the C and C++ runtime, QtCore, hidapi,
# libudev and git.
cli_needs_only_core() {
    for package in $(printf '%s\n' "$cli_depends" | tr ',|' '\n\n' | sed 's/(.*)//; s/ //g'); do
        case $package in
            libc6 | libgcc-s1 | libstdc++6 | libqt6core6 | libhidapi-hidraw0 | libudev1 | git) ;;
            *) echo "kvlctl depends on $package"; return 1 ;;
        esac
    done
    for package in libqt6core6 libhidapi-hidraw0 libudev1 git; do
        printf '%s\n' "$cli_depends" | grep -q "$package" || { echo "no $package"; return 1; }
    done
}
check "kvlctl depends on QtCore, hidapi, libudev and git only" cli_needs_only_core
version=$(dpkg-deb -f "$gui" Version)
upstream=${version%-*}
gui_needs_kvlctl() {
    printf '%s\n' "$gui_depends" | grep -q "kvlctl (= $version)" &&
        printf '%s\n' "$gui_depends" | grep -q libqt6widgets6
}
check "kvl-utility depends on kvlctl of its version and on Qt widgets" gui_needs_kvlctl
recommends_wayland() { [ "$(dpkg-deb -f "$gui" Recommends)" = qt6-wayland ]; }
check "kvl-utility recommends qt6-wayland" recommends_wayland
same_source() { [ "$(dpkg-deb -f "$cli" Source)" = kvl-usb-utility ] && [ "$(dpkg-deb -f "$gui" Source)" = kvl-usb-utility ]; }
check "both come from the source kvl-usb-utility" same_source

# Hardening and stripping, in the programs as shipped.
root=$work/root
hardened() {
    program=$root/usr/bin/$1
    readelf -d "$program" | grep -q 'FLAGS.*BIND_NOW' || { echo "$1: not bound now"; return 1; }
    readelf -lW "$program" | grep -q GNU_RELRO || { echo "$1: no relro"; return 1; }
    readelf -h "$program" | grep -q 'DYN ' || { echo "$1: not PIE"; return 1; }
    readelf --dyn-syms -W "$program" | grep -q '__stack_chk_fail' ||
        { echo "$1: no stack protector"; return 1; }
    readelf --dyn-syms -W "$program" | grep -q '__[a-z_]*_chk@' ||
        { echo "$1: no fortified function"; return 1; }
    ! readelf -SW "$program" | grep -Eq '\.comment|\.debug_|\.symtab' ||
        { echo "$1: has .comment, debug information or symbols"; return 1; }
}
for program in kvlctl kvl-utility; do
    check "$program is hardened (now, relro, PIE, stack protector, fortify) and stripped" \
        hardened "$program"
done
no_gui() { ! readelf -d "$root/usr/bin/kvlctl" | grep -Eq 'NEEDED.*libQt6(Gui|Widgets)'; }
check "kvlctl links no Qt GUI or widget library" no_gui

desktop="$root/usr/share/applications/$id.desktop"
check "desktop entry passes desktop-file-validate" desktop-file-validate "$desktop"
wm_class() { grep -qx 'StartupWMClass=kvl-utility' "$desktop"; }
check "desktop entry names the window's class" wm_class

# The packaged programs, as a user runs them: --version and --help need no display.
nodisplay() { env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$@"; }
nodisplay "$root/usr/bin/kvl-utility" --version >"$work/version" 2>&1
echo "kvl-utility --version: $(cat "$work/version")"
says_version() { [ "$(cat "$work/version")" = "KVL USB Utility $upstream" ]; }
check "kvl-utility --version names the package's version" says_version
help_without_display() {
    nodisplay "$root/usr/bin/kvl-utility" --help >"$work/gui.help" 2>&1 &&
        head -1 "$work/gui.help" | grep -q '^Usage: kvl-utility'
}
check "kvl-utility --help prints the synopsis without a display" help_without_display

# The manual pages render without a complaint from groff; kvlctl's names every command
# that its --help lists; kvl-utility's has OPTIONS and nothing the package does not ship.
man_clean() {
    out=$(MANWIDTH=80 LC_ALL=C.UTF-8 man --warnings -l "$1" 2>&1 >/dev/null) && [ -z "$out" ] ||
        { printf '%s\n' "$out"; return 1; }
}
for page in man1/kvl-utility.1 man1/kvlctl.1 man8/kvl-watch.service.8; do
    check "manual page $page renders cleanly" man_clean "$root/usr/share/man/$page.gz"
done
# The simulated tester's page is no package's: it stays in the build folder.
check "manual page of kvl-tester-sim renders cleanly" man_clean "$build/packaging/kvl-tester-sim.1.gz"
# Every page gives examples and names the others; kvl-utility's says how it exits. Each
# pair: the page, then what it must name.
pages_linked() {
    for pair in "man1/kvlctl.1 kvl-utility kvl-watch.service" \
        "man1/kvl-utility.1 kvlctl kvl-watch.service" "man8/kvl-watch.service.8 kvlctl"; do
        set -- $pair
        text=$(gzip -dc "$root/usr/share/man/$1.gz")
        printf '%s\n' "$text" | grep -q '^\.SH EXAMPLES' || { echo "$1: no EXAMPLES"; return 1; }
        shift
        for other in "$@"; do
            printf '%s\n' "$text" | sed -n '/^\.SH "*SEE ALSO/,$p' | grep -q "$other" ||
                { echo "$pair: no link to $other"; return 1; }
        done
    done
    gzip -dc "$root/usr/share/man/man1/kvl-utility.1.gz" | grep -q '^\.SH EXIT STATUS' ||
        { echo "kvl-utility(1): no EXIT STATUS"; return 1; }
}
check "manual pages give examples, name each other, and kvl-utility's its exit status" pages_linked
"$root/usr/bin/kvlctl" --help >"$work/kvlctl.help"
commands=$(awk '/^[^ ]/ { on = $0 == "Commands:" } on && /^  [^ ]/ { print $1 }' "$work/kvlctl.help")
gzip -dc "$root/usr/share/man/man1/kvlctl.1.gz" >"$work/kvlctl.1"
page_names_commands() {
    [ -n "$commands" ] || return 1
    for command in $commands; do
        grep -q "^\\\\fB$command\\\\fR" "$work/kvlctl.1" || { echo "no $command"; return 1; }
    done
}
check "manual page of kvlctl names every command of its --help" page_names_commands
# An example of each command an administrator reaches for first.
page_shows_examples() {
    MANWIDTH=200 LC_ALL=C.UTF-8 man -l "$work/kvlctl.1" 2>/dev/null | col -b |
        sed -n '/^EXAMPLES/,/^[A-Z]/p' >"$work/kvlctl.examples"
    for command in $commands; do
        [ "$command" = help ] ||
            grep -q "^ *kvlctl $command" "$work/kvlctl.examples" ||
            { echo "no example of $command"; return 1; }
    done
    for example in 'history /' 'report --history' 'restore --history .* --at' 'doctor'; do
        grep -q "^ *kvlctl $example" "$work/kvlctl.examples" ||
            { echo "no example: kvlctl $example"; return 1; }
    done
}
check "manual page of kvlctl gives an example of every command, restore --at too" \
    page_shows_examples
gzip -dc "$root/usr/share/man/man1/kvl-utility.1.gz" >"$work/kvl-utility.1"
MANWIDTH=80 LC_ALL=C.UTF-8 man -l "$work/kvl-utility.1" 2>/dev/null | col -b >"$work/kvl-utility.txt"
gui_page_as_shipped() {
    grep -q '^\.SH OPTIONS' "$work/kvl-utility.1" || { echo "no OPTIONS"; return 1; }
    ! grep -Eiq 'PARAMETERS|KVL_LOCK_DIR|KVL_HID_BUS|simulat' "$work/kvl-utility.1" ||
        { echo "names what the package does not ship"; return 1; }
    sed -n '/^\.SH NAME/{n;p;}' "$work/kvl-utility.1" | grep -q '^kvl-utility \\- read' ||
        { echo "NAME line without a verb"; return 1; }
}
check "manual page of kvl-utility: OPTIONS, a verb, nothing unshipped" gui_page_as_shipped
# File names stay whole however narrow the page: no line ends inside one.
unbroken_names() {
    for width in 40 50 60 70; do
        MANWIDTH=$width LC_ALL=C.UTF-8 man -l "$root/usr/share/man/man1/kvl-utility.1.gz" \
            2>/dev/null | col -b | grep -Eq '(/|\.rule|kvl-util)[a-z./-]*[-‐]$' &&
            { echo "a file name is broken at $width columns"; return 1; }
    done
    return 0
}
check "manual page of kvl-utility breaks no file name" unbroken_names

# The completion loads in bash and offers the commands of the packaged kvlctl.
completion="$root/usr/share/bash-completion/completions/kvlctl"
completes_commands() {
    offered=$(bash -c '. "$1" && COMP_WORDS=(kvlctl "") COMP_CWORD=1 && _kvlctl &&
                       printf "%s\n" "${COMPREPLY[@]}"' bash "$completion") || return 1
    [ "$(printf '%s\n' "$offered" | sort)" = "$(printf '%s\n' $commands | sort)" ]
}
check "bash completion offers the commands of kvlctl --help" completes_commands
readme_section() {
    gzip -dc "$root/usr/share/doc/kvlctl/README.md.gz" >"$work/README.md" &&
        for word in restore sync watch manifest.json; do
            grep -q "$word" "$work/README.md" || { echo "no $word"; return 1; }
        done
}
check "README's account of restore, sync, watch and the manifest is shipped" readme_section

metainfo="$root/usr/share/metainfo/$id.metainfo.xml"
check "AppStream data passes appstreamcli validate" appstreamcli validate --no-net --strict "$metainfo"
check "AppStream data agrees with the desktop entry and icons" \
    appstreamcli validate-tree --no-net --strict "$root"
names_release() { grep -q "<release version=\"$upstream\"" "$metainfo"; }
check "AppStream data names this release" names_release
changelog_names_version() {
    gzip -dc "$root/usr/share/doc/kvlctl/changelog.Debian.gz" | head -1 |
        grep -q "^kvl-usb-utility ($version)" ||
        { echo "packaging/debian/changelog needs an entry for $version"; return 1; }
}
check "changelog's first entry is this version" changelog_names_version

# Each package has a summary of its own.
own_summaries() {
    [ -n "$(dpkg-deb -f "$cli" Description | head -1)" ] &&
        [ "$(dpkg-deb -f "$cli" Description | head -1)" != "$(dpkg-deb -f "$gui" Description | head -1)" ]
}
check "each package has a short description of its own" own_summaries

# The station service: systemd's own check, with the packaged programs and manual pages.
unit=$root/usr/lib/systemd/system/kvl-watch.service
verify_unit() {
    out=$(MANPATH=$root/usr/share/man SYSTEMD_LOG_LEVEL=notice \
        systemd-analyze verify --man=yes "$unit" 2>&1)
    status=$?
    [ -n "$out" ] && printf '%s\n' "$out"
    [ "$status" -eq 0 ] && [ -z "$out" ]
}
check "systemd-analyze verify passes on kvl-watch.service" verify_unit
unit_settings() {
    for setting in 'User=kvl' 'EnvironmentFile=/etc/default/kvl-watch' 'Restart=on-failure' \
        'ProtectSystem=strict' 'ReadWritePaths=/var/lib/kvl-watch' 'PrivateTmp=yes' \
        'NoNewPrivileges=yes' 'DevicePolicy=closed' 'DeviceAllow=char-hidraw rw' \
        'RestrictAddressFamilies=AF_UNIX AF_NETLINK AF_INET AF_INET6' 'StandardOutput=journal' \
        'After=network-online.target' 'Wants=network-online.target' 'UMask=0077' \
        'StateDirectoryMode=0700' 'ProtectProc=invisible' 'ProcSubset=pid' 'PrivateMounts=yes' \
        'RemoveIPC=yes' 'MemoryDenyWriteExecute=yes' 'SystemCallFilter=~@privileged @resources'; do
        grep -qx "$setting" "$unit" || { echo "no $setting"; return 1; }
    done
    grep -q '/usr/bin/kvlctl watch' "$unit"
}
check "kvl-watch.service: user kvl, settings, restart, network, hardening, journal" unit_settings
# systemd's own rating of the sandbox, 1.5 when written (1.8 before AF_INET, ProtectProc and
# the rest): it must stay "OK", below 2.
security_ok() {
    out=$(systemd-analyze security --offline=yes "$unit" 2>&1 | grep 'Overall exposure')
    echo "$out"
    printf '%s\n' "$out" | grep -Eq ': [01]\.[0-9] OK'
}
check "systemd-analyze security rates kvl-watch.service OK" security_ok
# The options are words, never file names: a * stays a *. The unit's command, with a
# kvlctl that prints its arguments one a line, in a folder that holds a file.
options_not_globbed() {
    script=$(sed -n "s/^ExecStart=[^']*'//p" "$unit" | sed "s/'\$//; s/\\$\\$/\$/g") &&
        mkdir -p "$work/glob" && : >"$work/glob/a-file" &&
        printf '#!/bin/sh\nprintf "%%s\\n" "$@"\n' >"$work/glob/kvlctl" &&
        chmod +x "$work/glob/kvlctl" &&
        words=$(cd "$work/glob" && KVL_BACKUP_TO= KVL_HISTORY= KVL_SYNC=/ref \
            KVL_WATCH_OPTIONS='--json *' sh -c "$(printf '%s' "$script" |
                sed "s|/usr/bin/kvlctl|$work/glob/kvlctl|")") &&
        [ "$words" = "$(printf 'watch\n--sync\n/ref\n--json\n*')" ] ||
        { echo "got: $words"; return 1; }
}
check "KVL_WATCH_OPTIONS is split into words, not expanded as file names" options_not_globbed
sysusers_makes_kvl() {
    mkdir -p "$work/users/etc" &&
        systemd-sysusers --root="$work/users" "$root/usr/lib/sysusers.d/kvl.conf" &&
        grep -q '^kvl:x:[0-9]*:[0-9]*:KVL tester station:/var/lib/kvl-watch:' \
            "$work/users/etc/passwd" && grep -q '^kvl:x:' "$work/users/etc/group"
}
check "the sysusers file makes the system user and group kvl" sysusers_makes_kvl
rule_gives_group() { grep -q 'TAG+="uaccess", GROUP="kvl", MODE="0660"' "$root/usr/lib/udev/rules.d/70-kvl-utility.rules"; }
check "udev rule keeps uaccess and gives the node to group kvl, 0660" rule_gives_group

# lintian as Debian's archive runs it, pedantic and with the informational tags: nothing but
# the overrides, which lintian then reports as overridden.
lintian --pedantic -I --tag-display-limit 0 "$cli" "$gui" >"$work/lintian" 2>&1
grep -v '^running with root privileges' "$work/lintian"
lintian_silent() { ! grep -Eq '^[EWIPX]: ' "$work/lintian"; }
check "lintian --pedantic -I reports nothing" lintian_silent

# The maintainer scripts: udev is reloaded only where it runs, also on removal.
dpkg-deb -e "$cli" "$work/control"
for script in postinst prerm postrm; do
    check "kvlctl's $script is executable" test -x "$work/control/$script"
done
for script in postinst postrm; do
    guarded() {
        grep -q 'udevadm control --reload-rules' "$work/control/$1" &&
            grep -q '\[ -S /run/udev/control \]' "$work/control/$1"
    }
    check "kvlctl's $script reloads udev only where udev runs" guarded "$script"
done
# The station's unit as dh_installsystemd --no-enable --no-start handles it: links recorded
# on configure, systemd reloaded and a running station restarted on upgrade, stopped before
# removal, masked on removal and its links purged.
as_dh_installsystemd() {
    grep -q "deb-systemd-helper update-state 'kvl-watch.service'" "$work/control/postinst" &&
        grep -q 'systemctl --system daemon-reload' "$work/control/postinst" &&
        grep -q "deb-systemd-invoke try-restart 'kvl-watch.service'" "$work/control/postinst" &&
        grep -q "\[ \"\$1\" = remove \].*deb-systemd-invoke stop\|deb-systemd-invoke stop 'kvl-watch.service'" \
            "$work/control/prerm" &&
        grep -q "deb-systemd-helper purge 'kvl-watch.service'" "$work/control/postrm" &&
        grep -q "deb-systemd-helper mask 'kvl-watch.service'" "$work/control/postrm"
}
check "kvlctl's scripts handle the unit as dh_installsystemd writes them" as_dh_installsystemd

# Install, upgrade, remove and purge in a clean root: a fresh dpkg database in an empty
# folder, the maintainer scripts run without chroot with DPKG_ROOT set (dpkg's own way for
# a foreign root), the dependencies not present there forced. After the purge only the
# dpkg database, the system user kvl (kept on purge, as Debian keeps system users) and
# systemd's empty folders may remain; no enable link, so that a station installed again is
# not started until it is enabled again.
fresh_root() { # FOLDER: an empty root with its dpkg database
    rm -rf "$1" && mkdir -p "$1/var/lib/dpkg/info" "$1/var/lib/dpkg/updates" &&
        : >"$1/var/lib/dpkg/status" && : >"$1/var/lib/dpkg/available"
}
clean=$work/clean
fresh_root "$clean"
dpkg_in() { # ROOT, dpkg's arguments...
    in_root=$1
    shift
    dpkg --root="$in_root" --force-script-chrootless --force-depends --force-not-root \
        --log=/dev/null "$@" >>"$work/dpkg.log" 2>&1
}
dpkg_clean() { dpkg_in "$clean" "$@"; }
link=$clean/etc/systemd/system/multi-user.target.wants/kvl-watch.service
installs() {
    dpkg_clean --install "$cli" "$gui" || { cat "$work/dpkg.log"; return 1; }
    [ -x "$clean/usr/bin/kvlctl" ] && [ -x "$clean/usr/bin/kvl-utility" ] &&
        grep -q '^kvl:' "$clean/etc/group" && [ ! -e "$link" ] && [ ! -L "$link" ] &&
        ! grep -Eiq 'fail|error|warning' "$work/dpkg.log" || { cat "$work/dpkg.log"; return 1; }
}
check "both install into a clean root, making user and group kvl, quietly, not enabled" installs
enable_and_upgrade() {
    systemctl --root="$clean" enable kvl-watch.service >/dev/null 2>&1 && [ -L "$link" ] ||
        { echo "systemctl --root could not enable the unit"; return 1; }
    : >"$work/dpkg.log"
    dpkg_clean --install "$cli" "$gui" && [ -L "$link" ] &&
        ! grep -Eiq 'fail|error|warning' "$work/dpkg.log" || { cat "$work/dpkg.log"; return 1; }
}
check "an upgrade keeps an enabled station enabled, quietly" enable_and_upgrade
removes() {
    dpkg_clean --remove kvl-utility kvlctl && [ ! -e "$clean/usr/bin/kvlctl" ] &&
        [ -f "$clean/etc/default/kvl-watch" ] || { cat "$work/dpkg.log"; return 1; }
}
check "removal keeps the station's settings" removes
purges() {
    dpkg_clean --purge kvl-utility kvlctl || { cat "$work/dpkg.log"; return 1; }
    left=$(cd "$clean" && find . -mindepth 1 \( -path ./var/lib/dpkg -prune \) -o -print |
        grep -Ev '^\./(var/lib|var|etc|etc/(passwd|group|shadow|gshadow)-?|etc/\.pwd\.lock)$' |
        grep -Ev '^\./(etc/systemd|etc/systemd/system|var/lib/systemd)$')
    [ -z "$left" ] || { echo "left behind:"; printf '%s\n' "$left"; return 1; }
}
check "purge leaves nothing behind but the user kvl, and no enable link" purges
not_enabled_again() {
    dpkg_clean --install "$cli" && [ ! -e "$link" ] && [ ! -L "$link" ] ||
        { echo "installed again, the station is enabled again"; return 1; }
    dpkg_clean --purge kvlctl
}
check "a purged station installed again is not enabled" not_enabled_again

# The install beside an account kvl in an odd state, with systemd-sysusers and without it
# (a PATH that has every program of this host but that one). Each case: its name, the
# passwd and group lines it starts with (besides root's), and what must follow: "ok" and
# the lines that must then be there, or "refused" and words of the message.
nosysusers=$work/no-sysusers
mkdir -p "$nosysusers"
for folder in /usr/local/sbin /usr/local/bin /usr/sbin /usr/bin /sbin /bin; do
    [ -d "$folder" ] && [ ! -L "$folder" ] || continue
    for program in "$folder"/*; do
        name=${program##*/}
        [ "$name" = systemd-sysusers ] || [ -e "$nosysusers/$name" ] ||
            ln -s "$program" "$nosysusers/$name"
    done
done
odd_account() { # PATH-KIND, CASE, PASSWD, GROUP, EXPECT, WORDS...
    kind=$1 passwd=$3 group=$4 expect=$5
    shift 5
    odd=$work/odd
    fresh_root "$odd"
    mkdir -p "$odd/etc"
    printf 'root:x:0:0:root:/root:/bin/bash\n' >"$odd/etc/passwd"
    printf 'root:x:0:\n' >"$odd/etc/group"
    # shellcheck disable=SC2059 # the lines' \n are meant
    printf "$passwd" >>"$odd/etc/passwd"
    # shellcheck disable=SC2059
    printf "$group" >>"$odd/etc/group"
    : >"$odd/etc/shadow"
    : >"$odd/etc/gshadow"
    cp "$odd/etc/passwd" "$work/passwd.before"
    : >"$work/dpkg.log"
    if [ "$kind" = without ]; then
        PATH=$nosysusers dpkg_in "$odd" --install "$cli"
    else
        dpkg_in "$odd" --install "$cli"
    fi
    status=$?
    if [ "$expect" = refused ]; then
        [ "$status" -ne 0 ] || { echo "installed"; return 1; }
        cmp -s "$work/passwd.before" "$odd/etc/passwd" || { echo "passwd changed"; return 1; }
        for word in "$@"; do
            grep -q "$word" "$work/dpkg.log" || { cat "$work/dpkg.log"; return 1; }
        done
    else
        [ "$status" -eq 0 ] && dpkg-query --admindir="$odd/var/lib/dpkg" -W -f '${Status}' kvlctl |
            grep -q 'install ok installed' || { cat "$work/dpkg.log"; return 1; }
        for line in "$@"; do
            cat "$odd/etc/passwd" "$odd/etc/group" | grep -Eq "$line" ||
                { echo "no $line"; cat "$odd/etc/passwd" "$odd/etc/group"; return 1; }
        done
    fi
}
for kind in with without; do
    check "$kind systemd-sysusers: user kvl but no group kvl installs, making the group" \
        odd_account "$kind" - 'kvl:x:998:998::/var/lib/kvl-watch:/usr/sbin/nologin\n' '' ok \
        '^kvl:x:998:' '^kvl:x:[0-9]+:$'
    check "$kind systemd-sysusers: group kvl but no user kvl installs, making the user" \
        odd_account "$kind" - '' 'kvl:x:990:\n' ok \
        '^kvl:x:[0-9]+:990:KVL tester station:/var/lib/kvl-watch:/usr/sbin/nologin$' '^kvl:x:990:$'
    check "$kind systemd-sysusers: a person's account kvl stops the install with a message" \
        odd_account "$kind" - 'kvl:x:1000:1000:Karl V. Lind:/home/kvl:/bin/bash\n' 'kvl:x:1000:\n' \
        refused 'not a system' 'home /home/kvl'
done

echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
