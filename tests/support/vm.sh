# What the emulated-machine tests share, sourced by their scripts: Debian's
# cloud kernel, an initramfs of busybox and the programs under test, and the
# machine they boot. The sourcing script defines fail MESSAGE, which prints
# its closing count and exits.
#
# The kernel package is fetched once with apt-get download into the build
# folder and unpacked there; nothing is installed on this machine.

# vm_require TOOL...: each tool on the path, or a clear failure.
vm_require() {
    local tool
    for tool in "$@"; do
        command -v "$tool" >/dev/null || fail "cannot run: $tool is missing (scripts/setup.sh test installs it)"
    done
}

# vm_kernel CACHE: the cloud kernel the package stands for now, unpacked under
# CACHE once; sets vm_kernel_dir, vm_kernel_version and vm_vmlinuz.
vm_kernel() {
    local cache=$1 package
    package=$(apt-cache depends linux-image-cloud-amd64 2>/dev/null |
        sed -n 's/^ *Depends: \(linux-image-[0-9][^ ]*\)$/\1/p' | head -n 1)
    [ -n "$package" ] || fail "cannot run: no cloud kernel package is known to apt (apt-get update first)"
    vm_kernel_version=${package#linux-image-}
    vm_kernel_dir=$cache/kernel-$vm_kernel_version
    vm_vmlinuz=$vm_kernel_dir/boot/vmlinuz-$vm_kernel_version
    if [ ! -f "$vm_vmlinuz" ]; then
        rm -rf "$cache/download" "$vm_kernel_dir"
        mkdir -p "$cache/download"
        (cd "$cache/download" && apt-get download -q "$package" >/dev/null 2>&1) ||
            fail "cannot run: apt-get download $package failed"
        dpkg-deb -x "$cache"/download/*.deb "$vm_kernel_dir.partial"
        mv "$vm_kernel_dir.partial" "$vm_kernel_dir"
        rm -rf "$cache/download"
    fi
}

# vm_root ROOT: an empty root with busybox and the folders an init mounts on.
vm_root() {
    local root=$1
    rm -rf "$root"
    mkdir -p "$root"/{bin,sbin,proc,sys,dev,tmp,mnt,lib/modules,opt/pellomir/bin,opt/pellomir/lib}
    cp "$(command -v busybox)" "$root/bin/busybox"
}

# vm_libraries ROOT FILE...: copies into ROOT what the files load, as ldd
# finds it with the caller's LD_LIBRARY_PATH; the driver library stays out,
# the test puts the one it means in place.
vm_libraries() {
    local root=$1 file needed
    shift
    for file in "$@"; do
        ldd "$file" | awk '/=> \// { print $3 } /^[[:space:]]*\/[^ ]* \(/ { print $1 }'
    done | sort -u | grep -v '/libTARVIX\.so$' | while read -r needed; do
        mkdir -p "$root$(dirname "$needed")"
        cp -L "$needed" "$root$needed"
    done
}

# vm_pack ROOT INIT OUT: INIT as /init, the root as a newc archive at OUT.
vm_pack() {
    local root=$1 init=$2 out=$3
    cp "$init" "$root/init"
    chmod 755 "$root/init"
    (cd "$root" && find . | busybox cpio -o -H newc 2>/dev/null) >"$out"
}

# vm_machine INITRD APPEND: sets vm_command to the qemu command line that
# boots the kernel on INITRD with the console settings and APPEND on its
# command line; the caller adds disks, serial ports and a display setting.
# Software emulation, one processor, no network.
vm_machine() {
    vm_command=(qemu-system-x86_64 -machine q35 -accel tcg -cpu max -smp 1 -m 512 -no-reboot -nic none
        -kernel "$vm_vmlinuz" -initrd "$1" -append "console=ttyS0 quiet panic=-1 rdinit=/init $2")
}

# vm_lines FILE PREFIX: the console's lines that start with "PREFIX: ",
# without CR and the firmware's escape codes.
vm_lines() {
    tr -d '\r' <"$1" | sed 's/\x1b\[[0-9;?]*[A-Za-z]//g; s/\x1bc//g' | grep "^$2: " || true
}
