#!/usr/bin/env bash
# A power cut under a running pellomir-log: boots Debian's cloud kernel under
# emulation with two ext4 disks made here, starts the real logger on the
# stand-in library on each (guest-init.sh), once with --sync=1s and once with
# --sync=off, and kills the machine without warning once the first has
# synced three times. Then, on this machine, each disk's journal is replayed
# (e2fsck) and its files read back (debugfs): the synced run must hold every
# row up to its last sync that returned, whole, under its header; the other
# shows what a run without sync loses, reported, not judged, but for being
# whole rows. Prints the checks and a closing count; exits 0 only when every
# check passed.
#
#   tests/logger/power-cut/vm-test.sh [BUILD]     BUILD: a plain build, default build/
#
# The disks are raw images opened with cache=none: a write reaches the image
# file as the guest sends it, and the guest's flush is the host's fdatasync,
# so qemu holds nothing back that the guest believes written. What a killed
# machine loses is what the guest's own kernel still held.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:-$here/../../../build}" && pwd)
work=$build/power-cut-vm
limit=${PELLOMIR_VM_TIMEOUT:-150}
# The cut comes this long after the third sync returned: mid-interval.
cut_after=0.45
mkdir -p "$work"

passed=0
failed=0
ok() {
    echo "power-cut: ok $1"
    passed=$((passed + 1))
}
bad() {
    echo "power-cut: FAIL $1: $2"
    failed=$((failed + 1))
}
fail() {
    echo "power-cut: $*" >&2
    echo "power-cut: $passed passed, $((failed + 1)) failed"
    exit 1
}
. "$here/../../support/vm.sh"

vm_require qemu-system-x86_64 busybox dpkg-deb apt-get strace mkfs.ext4 e2fsck debugfs
program=$build/bin/pellomir-log
library=$build/lib/libTARVIX.so
for file in "$program" "$library"; do
    [ -f "$file" ] || fail "cannot run: $file is missing: build the plain preset"
done
vm_kernel "$build/vm-kernel"

# The initramfs: busybox, strace, the program on the stand-in, what they load.
root=$work/root
vm_root "$root"
cp "$program" "$root/opt/pellomir/bin/"
cp "$library" "$root/opt/pellomir/lib/"
cp "$(command -v strace)" "$root/bin/"
LD_LIBRARY_PATH=$(dirname "$library") vm_libraries "$root" "$program" "$library" "$(command -v strace)"
vm_pack "$root" "$here/guest-init.sh" "$work/initrd.cpio"

# The headers the program writes, from the same program here.
(cd "$work" && rm -f header.csv header.csv.times &&
    LD_LIBRARY_PATH=$(dirname "$library") "$program" -q -n 1 -p 10ms --sync=off -t -o header.csv) ||
    fail "cannot run: $program does not run here"
log_header=$(head -n 1 "$work/header.csv" | tr -d '\r')
times_header=$(head -n 1 "$work/header.csv.times" | tr -d '\r')

# One disk per run, named by the run's --sync value.
runs="1s off"
for run in $runs; do
    rm -f "$work/$run.img"
    : >"$work/trace-$run.txt"
    truncate -s 32M "$work/$run.img"
    mkfs.ext4 -q -F -L "$run" "$work/$run.img"
done
console=$work/console.log
vm_machine "$work/initrd.cpio" ""
"${vm_command[@]}" -display none -vga none -monitor none -serial "file:$console" \
    -serial "file:$work/trace-1s.txt" -serial "file:$work/trace-off.txt" \
    -drive "file=$work/1s.img,if=none,id=sync,format=raw,cache=none" -device nvme,drive=sync,serial=1s \
    -drive "file=$work/off.img,if=none,id=nosync,format=raw,cache=none" -device nvme,drive=nosync,serial=off \
    </dev/null >"$work/qemu.txt" 2>&1 &
qemu=$!
# Whatever ends this script ends the machine too.
trap 'kill -KILL "$qemu" 2>/dev/null || true' EXIT

# traced TRACE FILE: "WRITTEN SYNCED SYNCS" for FILE from strace's lines:
# the last row number written to it, the last one written before a fdatasync
# of it returned (-1 for none), and how many returned. strace prints a call
# once it has returned, and a line lost on the port only makes these smaller.
traced() {
    tr -d '\r' <"$1" | awk -v file="<$2>" '
        BEGIN { written = -1; synced = -1 }
        index($0, file) == 0 { next }
        /^write\(/ && match($0, /, "[0-9]+,/) { written = substr($0, RSTART + 3, RLENGTH - 4); next }
        /^fdatasync\(/ && / = 0$/ { synced = written; syncs++ }
        END { printf "%d %d %d\n", written, synced, syncs }'
}

deadline=$((SECONDS + limit))
cut=no
while kill -0 "$qemu" 2>/dev/null; do
    if [ "$SECONDS" -ge "$deadline" ]; then
        kill -KILL "$qemu"
        wait "$qemu" 2>/dev/null || true
        tail -n 20 "$console" >&2
        fail "the machine did not reach three syncs within $limit s"
    fi
    read -r _ _ syncs < <(traced "$work/trace-1s.txt" /mnt/1s/Log.csv)
    if [ "$syncs" -ge 3 ]; then
        sleep "$cut_after"
        kill -KILL "$qemu"
        cut=yes
        break
    fi
    sleep 0.2
done
wait "$qemu" 2>/dev/null || true
if [ "$cut" != yes ]; then
    vm_lines "$console" power-cut >&2
    tail -n 20 "$console" >&2
    fail "the machine stopped before the power cut; its console: $console"
fi
vm_lines "$console" power-cut | grep -v '^power-cut: guest: logging$' || true

# whole FILE HEADER FIELDS SEPARATOR: the highest row number of FILE's rows,
# after checking that it is HEADER and rows 0, 1, ... each of FIELDS fields,
# all ending with CR LF; a last line cut short by the power cut is left out
# and said on standard error. -1 for an empty or missing file. On a fault,
# prints what is wrong and returns 1.
whole() {
    local file=$1 header=$2 fields=$3 separator=$4 complete=$file.complete
    if [ ! -s "$file" ]; then
        echo -1
        return 0
    fi
    if [ "$(tr -d '\000' <"$file" | wc -c)" -ne "$(wc -c <"$file")" ]; then
        echo "NUL bytes in the file"
        return 1
    fi
    cp "$file" "$complete"
    if [ -n "$(tail -c 1 "$file")" ]; then
        echo "a last line cut short: $(tail -n 1 "$file" | head -c 40)" >&2
        sed -i '$d' "$complete"
    fi
    awk -v header="$header" -v fields="$fields" -v separator="$separator" '
        !/\r$/ { print "line " NR " does not end with CR LF"; bad = 1; exit }
        { sub(/\r$/, "") }
        NR == 1 { if ($0 != header) { print "the first line is not the header: " substr($0, 1, 40); bad = 1; exit } next }
        {
            count = split($0, f, separator)
            if (count != fields) { print "row " NR - 2 " has " count " fields"; bad = 1; exit }
            if (f[1] != NR - 2) { print "line " NR " holds row " f[1] " where row " NR - 2 " belongs"; bad = 1; exit }
            last = f[1]
        }
        END { if (!bad) print (NR < 2 ? -1 : last); exit bad }' "$complete"
}

# kept NAME LAST: what the disk holds of the file NAME, for the report.
kept() {
    case " $present " in
        *" $1 "*) ;;
        *)
            echo "no $1"
            return
            ;;
    esac
    case $2 in
        -1) echo "$1 without rows" ;;
        [0-9]*) echo "$1 with rows 0-$2" ;;
        *) echo "$1, not as written" ;;
    esac
}

for run in $runs; do
    image=$work/$run.img
    # The journal replayed, as the next mount after the cut would.
    set +e
    e2fsck -fy "$image" >"$work/e2fsck-$run.txt" 2>&1
    fsck_status=$?
    set -e
    if [ "$fsck_status" -le 1 ]; then
        ok "disk-$run"
    else
        bad "disk-$run" "e2fsck status $fsck_status (see $work/e2fsck-$run.txt)"
    fi
    present=""
    for name in Log.csv Log.csv.times; do
        debugfs -R "cat /$name" "$image" >"$work/$run.${name#Log.}" 2>/dev/null || true
        debugfs -R "stat /$name" "$image" 2>&1 | grep -q 'File not found' || present="$present $name"
    done

    read -r log_written log_synced log_syncs < <(traced "$work/trace-$run.txt" "/mnt/$run/Log.csv")
    read -r times_written times_synced _ < <(traced "$work/trace-$run.txt" "/mnt/$run/Log.csv.times")
    set +e
    log_kept=$(whole "$work/$run.csv" "$log_header" 17 ", ")
    log_status=$?
    times_kept=$(whole "$work/$run.csv.times" "$times_header" 3 ",")
    times_status=$?
    set -e
    report="power-cut: --sync=$run: rows 0-$log_written written when the power went"
    [ "$log_syncs" -gt 0 ] && report="$report, $log_syncs syncs returned, the last after row $log_synced"
    echo "$report; after it the disk holds $(kept Log.csv "$log_kept") and $(kept Log.csv.times "$times_kept")"
    if [ "$run" = off ]; then
        # Whatever is left must still be whole rows from row 0; how much is
        # left is for the system to decide.
        if [ "$log_status" -eq 0 ] && [ "$times_status" -eq 0 ]; then
            ok "leftover-$run"
        else
            bad "leftover-$run" "log: $log_kept; side file: $times_kept"
        fi
        continue
    fi
    for file in log times; do
        if [ "$file" = log ]; then
            status=$log_status kept=$log_kept synced=$log_synced
        else
            status=$times_status kept=$times_kept synced=$times_synced
        fi
        if [ "$status" -ne 0 ]; then
            bad "$file-$run" "$kept"
        elif [ "$synced" -lt 0 ]; then
            bad "$file-$run" "no sync of the file returned before the cut"
        elif [ "$kept" -lt "$synced" ]; then
            bad "$file-$run" "rows up to $synced were synced, the disk holds rows up to $kept"
        else
            ok "$file-$run"
        fi
    done
done
echo "power-cut: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
