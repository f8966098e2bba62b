#!/usr/bin/env bash
# Boots Debian's cloud kernel under emulation with an initramfs built here,
# in which the real pellomir-log runs on the comedi library against the
# kernel's simulated boards (guest-init.sh has the checks). Prints the
# guest's checks and its closing count; exits 0 only when every check passed.
#
#   tests/board/comedi/vm-test.sh [BUILD]     BUILD: a plain build, default build/
#
# The kernel package is fetched once with apt-get download into BUILD and
# unpacked there; nothing is installed on this machine.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:-$here/../../../build}" && pwd)
work=$build/comedi-vm
limit=${PELLOMIR_VM_TIMEOUT:-150}
mkdir -p "$work"

fail() {
    echo "comedi-vm: $*" >&2
    echo "comedi-vm: 0 passed, 1 failed"
    exit 1
}

for tool in qemu-system-x86_64 busybox dpkg-deb apt-get; do
    command -v "$tool" >/dev/null || fail "$tool is missing: run scripts/setup.sh test"
done
program=$build/bin/pellomir-log
library=$build/lib/comedi/libTARVIX.so
writer=$build/tests/board/comedi/write-outputs
config=$(command -v comedi_config || echo /usr/sbin/comedi_config)
for file in "$program" "$library" "$writer" "$config"; do
    [ -x "$file" ] || [ -f "$file" ] || fail "$file is missing: build the plain preset with comedilib installed"
done

# The kernel: the version the cloud kernel package stands for now.
package=$(apt-cache depends linux-image-cloud-amd64 2>/dev/null |
    sed -n 's/^ *Depends: \(linux-image-[0-9][^ ]*\)$/\1/p' | head -n 1)
[ -n "$package" ] || fail "no cloud kernel package is known to apt (apt-get update first)"
version=${package#linux-image-}
kernel=$work/kernel-$version
if [ ! -f "$kernel/boot/vmlinuz-$version" ]; then
    rm -rf "$work/download" "$kernel"
    mkdir -p "$work/download"
    (cd "$work/download" && apt-get download -q "$package" >/dev/null 2>&1) ||
        fail "apt-get download $package failed"
    dpkg-deb -x "$work"/download/*.deb "$kernel.partial"
    mv "$kernel.partial" "$kernel"
    rm -rf "$work/download"
fi
modules=$kernel/lib/modules/$version/kernel/drivers/comedi

# The initramfs: busybox, the two modules, the programs and what they load.
root=$work/root
rm -rf "$root"
mkdir -p "$root"/{bin,sbin,proc,sys,dev,tmp,lib/modules,opt/pellomir/bin,opt/pellomir/lib/comedi}
cp "$(command -v busybox)" "$root/bin/busybox"
cp "$modules/comedi.ko" "$modules/drivers/comedi_test.ko" "$root/lib/modules/"
cp "$program" "$root/opt/pellomir/bin/"
cp "$library" "$root/opt/pellomir/lib/comedi/"
# The stand-in where the program's run path looks, as in the build: the
# search path alone must choose the comedi library over it.
cp "$build/lib/libTARVIX.so" "$root/opt/pellomir/lib/"
cp "$writer" "$config" "$root/bin/"
for file in "$program" "$library" "$writer" "$config"; do
    LD_LIBRARY_PATH=$(dirname "$library") ldd "$file" | awk '/=> \// { print $3 } /^[[:space:]]*\/[^ ]* \(/ { print $1 }'
done | sort -u | grep -v '/libTARVIX\.so$' | while read -r needed; do
    mkdir -p "$root$(dirname "$needed")"
    cp -L "$needed" "$root$needed"
done
cp "$here/guest-init.sh" "$root/init"
chmod 755 "$root/init"
(cd "$root" && find . | busybox cpio -o -H newc 2>/dev/null) >"$work/initrd.cpio"

# qemu exits 0 whatever happens inside: the guest's closing line decides.
console=$work/console.log
set +e
timeout --kill-after=10 "$limit" qemu-system-x86_64 -machine q35 -accel tcg -cpu max -smp 1 -m 512 \
    -nographic -no-reboot -nic none -kernel "$kernel/boot/vmlinuz-$version" -initrd "$work/initrd.cpio" \
    -append "console=ttyS0 quiet panic=-1 rdinit=/init" </dev/null >"$console" 2>&1
qemu_status=$?
set -e
# The console's CR LF and the firmware's escape codes out.
lines=$(tr -d '\r' <"$console" | sed 's/\x1b\[[0-9;?]*[A-Za-z]//g; s/\x1bc//g' | grep '^comedi-vm: ' || true)
[ -n "$lines" ] && printf '%s\n' "$lines" | grep -v -E '^comedi-vm: [0-9]+ passed, [0-9]+ failed$'
result=$(printf '%s\n' "$lines" | grep -E '^comedi-vm: [0-9]+ passed, [0-9]+ failed$' | tail -n 1 || true)
if [ "$qemu_status" -eq 124 ] || [ "$qemu_status" -eq 137 ]; then
    tail -n 20 "$console" >&2
    fail "the machine did not finish within $limit s"
fi
if [ -z "$result" ]; then
    tail -n 20 "$console" >&2
    fail "the machine gave no result (qemu status $qemu_status); its console: $console"
fi
echo "$result"
case "$result" in
    *" 0 failed") exit 0 ;;
    *) exit 1 ;;
esac
