#!/bin/busybox sh
# /init of the power-cut machine: mounts its two disks and starts the real
# pellomir-log on the stand-in library on each, once with --sync=1s and once
# with --sync=off, under strace, whose lines (each write and each fdatasync
# that returned) go to the serial ports ttyS1 and ttyS2. Then it waits for
# the power to go: the host kills the machine mid-run. Lines for the host
# start with "power-cut: ".
/bin/busybox --install -s /bin
export PATH=/bin:/sbin:/usr/bin:/usr/sbin
mount -t proc proc /proc
mount -t sysfs sysfs /sys
mount -t devtmpfs devtmpfs /dev
mkdir -p /tmp
mount -t tmpfs tmpfs /tmp

say() { echo "power-cut: $*"; }
give_up() {
    say "guest: $*"
    poweroff -f
}

# The disks by their serial numbers: the order of probing may vary.
disk_named() {
    for waited in 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 19 20; do
        for controller in /sys/class/nvme/nvme*; do
            [ -r "$controller/serial" ] || continue
            if [ "$(tr -d ' ' <"$controller/serial")" = "$1" ]; then
                device=/dev/$(basename "$controller")n1
                [ -b "$device" ] && echo "$device" && return 0
            fi
        done
        sleep 0.5
    done
    return 1
}

start_logger() {
    name=$1 port=$2
    disk=$(disk_named "$name") || give_up "no disk $name"
    mkdir -p "/mnt/$name"
    mount -t ext4 "$disk" "/mnt/$name" || give_up "cannot mount $disk"
    cd "/mnt/$name"
    # Standard error to a file, not the console: no progress line there.
    strace -y -e trace=write,fdatasync -s 12 -o "$port" \
        /opt/pellomir/bin/pellomir-log --sync="$name" --times -o "/mnt/$name/Log.csv" 2>"/tmp/$name.txt" &
    cd /
}

start_logger 1s /dev/ttyS1
start_logger off /dev/ttyS2
say "guest: logging"
wait
for name in 1s off; do
    say "guest: --sync=$name: $(head -c 300 "/tmp/$name.txt" | tr '\n' '|')"
done
give_up "the loggers ended before the power went"
