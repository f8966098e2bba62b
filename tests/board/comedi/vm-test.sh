#!/usr/bin/env bash
# Boots Debian's cloud kernel under emulation with an initramfs built here,
# in which the real pellomir-log runs on the comedi library against the
# kernel's simulated boards (guest-init.sh has the checks). Prints the
# guest's checks and its closing count; exits 0 only when every check passed.
#
#   tests/board/comedi/vm-test.sh [BUILD]     BUILD: a plain build, default build/
#
# The kernel package is fetched once with apt-get download into BUILD and
# unpacked there (tests/support/vm.sh); nothing is installed on this machine.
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
. "$here/../../support/vm.sh"

vm_require qemu-system-x86_64 busybox dpkg-deb apt-get
program=$build/bin/pellomir-log
library=$build/lib/comedi/libTARVIX.so
writer=$build/tests/board/comedi/write-outputs
config=$(command -v comedi_config || echo /usr/sbin/comedi_config)
for file in "$program" "$library" "$writer" "$config"; do
    [ -x "$file" ] || [ -f "$file" ] || fail "$file is missing: build the plain preset with comedilib installed"
done

vm_kernel "$build/vm-kernel"
modules=$vm_kernel_dir/lib/modules/$vm_kernel_version/kernel/drivers/comedi

# The initramfs: busybox, the two modules, the programs and what they load.
root=$work/root
vm_root "$root"
mkdir -p "$root/opt/pellomir/lib/comedi"
cp "$modules/comedi.ko" "$modules/drivers/comedi_test.ko" "$root/lib/modules/"
cp "$program" "$root/opt/pellomir/bin/"
cp "$library" "$root/opt/pellomir/lib/comedi/"
# The stand-in where the program's run path looks, as in the build: the
# search path alone must choose the comedi library over it.
cp "$build/lib/libTARVIX.so" "$root/opt/pellomir/lib/"
cp "$writer" "$config" "$root/bin/"
LD_LIBRARY_PATH=$(dirname "$library") vm_libraries "$root" "$program" "$library" "$writer" "$config"
vm_pack "$root" "$here/guest-init.sh" "$work/initrd.cpio"

# qemu exits 0 whatever happens inside: the guest's closing line decides.
console=$work/console.log
set +e
vm_machine "$work/initrd.cpio" ""
timeout --kill-after=10 "$limit" "${vm_command[@]}" -nographic </dev/null >"$console" 2>&1
qemu_status=$?
set -e
# The console's CR LF and the firmware's escape codes out.
lines=$(vm_lines "$console" comedi-vm)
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
