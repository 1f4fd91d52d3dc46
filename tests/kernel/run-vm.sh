#!/usr/bin/env bash
# Runs one command as root inside a small virtual machine on this machine's Debian kernel, with
# the uhid and hidraw drivers loaded, and exits with that command's status.
#
#   tests/kernel/run-vm.sh COMMAND [ARGUMENT...]
#
# The machine sees this machine's root file system read-only at the same paths (so COMMAND can
# be a program from the build tree), fresh /run and /dev, scratch space in $TMPDIR
# (/run/kvl-tmp), and no network. The initramfs is built here from busybox-static and the
# kernel's own modules. Exit status 77 means the VM cannot be run here: no qemu-system-x86_64,
# or no kernel image with its modules.
#
# KVL_VM_TIMEOUT (seconds, default 900) bounds the whole run; KVL_VM_KERNEL picks a kernel
# version (a name under /lib/modules). The VM runs under software emulation; KVL_VM_ACCEL=kvm
# uses KVM instead, where /dev/kvm works: on some virtual machines it opens, and a guest on it
# then never gets past its boot loader, so it is not taken on its own.
set -euo pipefail

here="$(cd "$(dirname "$0")" && pwd)"
skip() { echo "SKIP: $*" >&2; exit 77; }

[ $# -ge 1 ] || { echo "usage: $0 COMMAND [ARGUMENT...]" >&2; exit 2; }
qemu="$(command -v qemu-system-x86_64)" || skip "qemu-system-x86_64 is not installed (package qemu-system-x86)"
busybox="$(command -v busybox)" || skip "busybox is not installed (package busybox-static)"

# The newest kernel image whose modules are installed, unless one is asked for.
version="${KVL_VM_KERNEL:-}"
if [ -z "$version" ]; then
    for image in $(ls -v /boot/vmlinuz-* 2>/dev/null | tac); do
        candidate="${image#/boot/vmlinuz-}"
        if [ -d "/lib/modules/$candidate/kernel" ]; then version="$candidate"; break; fi
    done
fi
[ -n "$version" ] || skip "no /boot/vmlinuz-* with modules under /lib/modules (package linux-image-amd64)"
kernel="/boot/vmlinuz-$version"
moddir="/lib/modules/$version"
[ -f "$kernel" ] || skip "$kernel is missing"
[ -r "$kernel" ] || skip "$kernel is not readable by this user"

work="$(mktemp -d "${TMPDIR:-/tmp}/kvl-vm.XXXXXX")"
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/initramfs"/{bin,dev,proc,sys,newroot,modules} "$work/results"
chmod 0777 "$work/results"

# --- initramfs: busybox, the modules in load order, the init script -----------------------------
cp "$busybox" "$work/initramfs/bin/busybox"
ln -s busybox "$work/initramfs/bin/sh"
cp "$here/vm-init.sh" "$work/initramfs/init"
chmod 0755 "$work/initramfs/init"

declare -A added=()
order=()
# Adds a module (its file name without .ko) after the modules it needs, as modules.dep says.
add_module() {
    local name="$1" line file deps dep
    [ -z "${added[$name]:-}" ] || return 0
    added[$name]=1
    line="$(grep -E "(^|/)${name}\.ko(\.xz|\.zst|\.gz)?:" "$moddir/modules.dep" || true)"
    if [ -z "$line" ]; then
        # Built into the kernel: nothing to load.
        grep -qE "(^|/)${name}\.ko" "$moddir/modules.builtin" 2>/dev/null && return 0
        echo "module $name not found for kernel $version" >&2
        exit 1
    fi
    file="${line%%:*}"
    deps="${line#*:}"
    # modules.dep lists what a module needs with the deepest need last.
    for dep in $(echo $deps | tr ' ' '\n' | tac); do
        dep="$(basename "$dep")"
        add_module "${dep%%.ko*}"
    done
    # busybox insmod takes plain modules only.
    case "$file" in
        *.ko.xz)  xz -dc "$moddir/$file" > "$work/initramfs/modules/$name.ko" ;;
        *.ko.zst) zstd -qdc "$moddir/$file" > "$work/initramfs/modules/$name.ko" ;;
        *.ko.gz)  gzip -dc "$moddir/$file" > "$work/initramfs/modules/$name.ko" ;;
        *)        cp "$moddir/$file" "$work/initramfs/modules/$name.ko" ;;
    esac
    order+=("$name")
}
# hid-generic gives the uhid device its hidraw node; the rest carry the shared file systems.
for m in virtio virtio_ring virtio_pci 9pnet 9pnet_virtio netfs fscache 9p hid hid-generic uhid; do
    add_module "$m"
done
printf '%s\n' "${order[@]}" > "$work/initramfs/modules/order"
(cd "$work/initramfs" && find . | "$busybox" cpio -o -H newc 2>/dev/null) > "$work/initramfs.cpio"

# --- the command, run as the first process of the machine once its root is in place --------------
{
    echo 'export PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin'
    echo 'export HOME=/run/kvl-tmp TMPDIR=/run/kvl-tmp LANG=C.UTF-8 QT_QPA_PLATFORM=offscreen'
    echo 'export KVL_KERNEL_VM=1'
    printf 'cd %q\n' "$PWD"
    printf '%q ' "$@"
    echo '> /run/kvl-results/output.log 2>&1'
    echo 'echo $? > /run/kvl-results/status'
    echo 'sync'
    printf 'exec %q poweroff -f\n' "$busybox"
} > "$work/results/run.sh"

accel=(-accel tcg -cpu max)
if [ "${KVL_VM_ACCEL:-tcg}" = kvm ]; then accel=(-accel kvm -cpu host); fi

share="security_model=none,multidevs=remap"
echo "VM: kernel $version, ${accel[1]}" >&2
started=$SECONDS
timeout --kill-after=10 "${KVL_VM_TIMEOUT:-900}" "$qemu" \
    -nodefaults -no-user-config -nographic -no-reboot "${accel[@]}" -smp 1 -m 1024 \
    -kernel "$kernel" -initrd "$work/initramfs.cpio" \
    -append "console=ttyS0 panic=-1 loglevel=4" \
    -serial "file:$work/results/console.log" -monitor none -nic none \
    -virtfs "local,path=/,mount_tag=hostroot,readonly=on,$share" \
    -virtfs "local,path=$work/results,mount_tag=results,$share" \
    </dev/null || echo "qemu ended with status $?" >&2
echo "VM: ran for $((SECONDS - started)) s" >&2

[ -f "$work/results/output.log" ] && cat "$work/results/output.log"
if [ ! -s "$work/results/status" ]; then
    echo "The command did not finish inside the VM. Console:" >&2
    tail -n 60 "$work/results/console.log" >&2 || true
    exit 1
fi
exit "$(cat "$work/results/status")"
