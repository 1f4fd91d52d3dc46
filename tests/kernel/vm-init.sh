#!/bin/sh
# The first process of the test VM (busybox): loads the modules, mounts the host's root read-only
# with fresh /dev, /proc, /sys and /run, and makes it the root (not a chroot: udevadm
# ignores requests from a chroot). run.sh then runs the command and powers off.
export PATH=/bin
/bin/busybox --install -s /bin
mount -t proc proc /proc
mount -t sysfs sysfs /sys
mount -t devtmpfs devtmpfs /dev

for module in $(cat /modules/order); do
    insmod "/modules/$module.ko" || echo "insmod $module failed"
done

opts=trans=virtio,version=9p2000.L,msize=262144
if mount -t 9p -o "$opts,ro,cache=loose" hostroot /newroot; then
    mount -t devtmpfs devtmpfs /newroot/dev
    mkdir -p /newroot/dev/shm
    mount -t tmpfs tmpfs /newroot/dev/shm
    mount -t proc proc /newroot/proc
    mount -t sysfs sysfs /newroot/sys
    # The host's /tmp stays in view (a build directory may be there); scratch space is in /run.
    mount -t tmpfs tmpfs /newroot/run
    mkdir -m 1777 /newroot/run/kvl-tmp
    mkdir /newroot/run/kvl-results
    mount -t 9p -o "$opts" results /newroot/run/kvl-results
    exec switch_root /newroot /bin/sh /run/kvl-results/run.sh
else
    echo "cannot mount the host's root file system"
fi
poweroff -f
