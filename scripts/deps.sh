#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need, when missing.
# Arguments name further packages (CI adds its clang tools); after --only, they
# are the whole list (scripts/windows.sh).
set -euo pipefail

if [ "${1:-}" = "--only" ]; then
    shift
    packages=("$@")
else
    packages=(cmake g++ make pkg-config qt6-base-dev libhidapi-dev libudev-dev
              binutils dpkg-dev file desktop-file-utils fonts-dejavu-core
              # The package check: lintian as Debian runs it, the AppStream data's
              # validator, and man to render the manual pages.
              lintian appstream man-db
              # The history tests: git itself; the fleet report opened in a headless browser.
              git chromium
              # The completion check runs kvlctl's zsh and fish completion too.
              zsh fish
              # The station service: systemd-analyze verify on its unit, systemd-sysusers for its user.
              systemd
              # The kernel-path tests: a VM on Debian's kernel, its initramfs, udevd inside it.
              qemu-system-x86 linux-image-amd64 busybox-static udev
              "$@")
fi

missing=()
for p in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
        missing+=("$p")
    fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=""
if [ "$(id -u)" -ne 0 ]; then
    command -v sudo >/dev/null || { echo "Need root or sudo to install: ${missing[*]}" >&2; exit 1; }
    sudo="sudo"
fi
echo "Installing: ${missing[*]}"
$sudo apt-get update -qq
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
