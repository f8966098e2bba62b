#!/bin/busybox sh
# /init of the test machine: attaches three of the kernel's simulated boards,
# removes the middle one, and runs the real pellomir-log on the comedi
# library against the other two. Every check prints "comedi-vm: ok NAME" or
# "comedi-vm: FAIL NAME: why"; the last line counts them.
/bin/busybox --install -s /bin
export PATH=/bin:/sbin:/usr/bin:/usr/sbin
mount -t proc proc /proc
mount -t sysfs sysfs /sys
mount -t devtmpfs devtmpfs /dev
mkdir -p /tmp
mount -t tmpfs tmpfs /tmp

passed=0
failed=0
ok() { echo "comedi-vm: ok $1"; passed=$((passed + 1)); }
fail() { echo "comedi-vm: FAIL $1: $2"; failed=$((failed + 1)); }
finish() {
    echo "comedi-vm: $passed passed, $failed failed"
    poweroff -f
}

modules=/lib/modules
if insmod $modules/comedi.ko comedi_num_legacy_minors=3 && insmod $modules/comedi_test.ko noauto=1; then
    ok modules
else
    fail modules "insmod failed"
    finish
fi
for n in 0 1 2; do
    comedi_config /dev/comedi$n comedi_test 1000000,100000 || fail attach "comedi_config /dev/comedi$n"
done
comedi_config -r /dev/comedi1 || fail attach "comedi_config -r /dev/comedi1"

log() { LD_LIBRARY_PATH=/opt/pellomir/lib/comedi /opt/pellomir/bin/pellomir-log "$@"; }

# The list: two boards as indices 0 and 1, across the gap at /dev/comedi1.
# Standard error names the library that reports them: this one, not the stand-in.
list=$(log --list 2>/tmp/list-errors)
status=$?
expected='[0] comedi_test (/dev/comedi0)
[1] comedi_test (/dev/comedi2)'
library='pellomir-log: the boards of the driver library /opt/pellomir/lib/comedi/libTARVIX.so'
if [ "$status" -eq 0 ] && [ "$list" = "$expected" ] && [ "$(cat /tmp/list-errors)" = "$library" ]; then
    ok list
else
    fail list "status $status, output: $(echo "$list" | tr '\n' '|'), errors: $(cat /tmp/list-errors)"
fi

# Known voltages on the outputs of the board at index 1; its immediate reads
# return them within one step of the converter, the ends of the scale
# included. 20 rows at RANGE must hold them on channels 0-7 and NaN on 8-15.
check_range() {
    name=$1 caption=$2 span=$3
    shift 3
    volts="$*"
    if ! codes=$(write-outputs /dev/comedi2 "$span" $volts 2>&1); then
        fail "$name" "write-outputs: $codes"
        return
    fi
    # The board pinned by its device, which is at position 1 since the gap.
    if ! out=$(log -b /dev/comedi2 -r "$caption" -n 20 -o /tmp/$name.csv 2>&1); then
        fail "$name" "pellomir-log: $out"
        return
    fi
    why=$(awk -v volts="$volts" -v span="$span" '
        BEGIN { n = split(volts, v, " "); step = 2 * span / 65535; bad = "" }
        NR == 1 { next }
        {
            sub(/\r$/, "")
            count = split($0, f, ", ")
            if (count != 17) { bad = bad " row " NR - 2 " has " count " fields"; next }
            if (f[1] != NR - 2) bad = bad " row number " f[1]
            for (c = 0; c < 16; c++) {
                x = f[c + 2]
                if (c >= n) { if (x != "NaN") bad = bad " ch" c "=" x; continue }
                d = x - v[c + 1]
                if (d < 0) d = -d
                if (d > step + 0.00005) bad = bad " ch" c "=" x "(wrote " v[c + 1] ")"
            }
        }
        END {
            if (NR != 21) bad = bad " " NR " lines"
            printf "%s", bad
        }' /tmp/$name.csv)
    if [ -z "$why" ]; then
        ok "$name"
    else
        fail "$name" "$(echo $why | cut -c1-300)"
    fi
}
check_range ten 10V 10 -10 -4.25 -1 -0.0625 0.5 2.75 6.125 10
check_range five 5V 5 -5 -3.3 -1.25 -0.01 0.02 1.5 4.2 5

# No range of the board holds ±12 V: the documented status, as the window's error line.
out=$(log -b 1 -r 12V -n 20 -o /tmp/twelve.csv 2>&1)
status=$?
if [ "$status" -eq 3 ] && echo "$out" | grep -qx 'Error 4\.'; then
    ok no-range
else
    fail no-range "status $status, output: $(echo "$out" | tr '\n' '|')"
fi

finish
