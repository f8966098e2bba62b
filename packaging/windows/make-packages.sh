#!/usr/bin/env bash
# Makes the Windows packages from a Windows build's programs:
#
#   make-packages.sh BIN VERSION OUT
#
# BIN holds the 32-bit pellomir.exe, pellomir-log.exe and the stand-in
# TARVIX.dll; VERSION has four numbers. Into OUT go Pellomir-VERSION/ (the
# files as shipped: stripped, with the licence, the README.txt and the
# manuals as text), pellomir-VERSION-x86.msi, pellomir-VERSION-x86.zip (the
# portable form) and pellomir-VERSION-x86-symbols.zip (each shipped file's
# symbols, FILE.debug, which a debugger finds through the link left in the
# file).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
bin=$(cd "$1" && pwd) version=$2 out=$3 platform=x86 triplet=i686-w64-mingw32
mkdir -p "$out"
out=$(cd "$out" && pwd)
name=pellomir-$version-$platform
folder=Pellomir-$version
stage=$out/$folder
symbols=$out/symbols

rm -rf "$stage" "$symbols" "$out/$name.msi" "$out/$name.zip" "$out/$name-symbols.zip"
mkdir -p "$stage/Manual" "$stage/Simulated boards" "$symbols"

# LF to CR LF, with a byte order mark so that every editor takes it as UTF-8.
windows_text() {
    printf '\xef\xbb\xbf'
    sed 's/$/\r/'
}

# Stripped copies; the symbols apart, linked by name and checksum.
for file in pellomir.exe pellomir-log.exe TARVIX.dll; do
    "$triplet-objcopy" --only-keep-debug "$bin/$file" "$symbols/$file.debug"
    target="$stage/$file"
    [ "$file" = TARVIX.dll ] && target="$stage/Simulated boards/$file"
    (cd "$symbols" && "$triplet-objcopy" --strip-debug --strip-unneeded --add-gnu-debuglink="$file.debug" \
        "$bin/$file" "$target")
done

# The manual pages as plain text a Windows user can open.
for page in "$root/packaging/pellomir.1:pellomir" "$root/logger/pellomir-log.1:pellomir-log"; do
    GROFF_NO_SGR=1 groff -man -Tutf8 -P-cbou "${page%%:*}" | windows_text >"$stage/Manual/${page##*:}.txt"
done
sed -n '/^License:/,$p' "$root/packaging/copyright" | sed -e 's/^License: //' -e 's/^ //' |
    { echo "Pellomir $version"; echo "Copyright 2026 The Pellomir developers"; echo; cat; } | windows_text >"$stage/License.txt"
windows_text <"$here/README.txt" >"$stage/README.txt"

# wixl takes the files by paths relative to where it runs.
(cd "$out" && wixl -a "$platform" -D Version="$version" -D Stage="$folder" -o "$name.msi" "$here/pellomir.wxs")

# The portable zip: one folder with the programs, and the stand-in in a folder
# of its own, so that it is never loaded by mistake in the maker's DLL's place.
(cd "$out" && TZ=UTC zip -q -X -r "$name.zip" "$folder")
(cd "$symbols" && TZ=UTC zip -q -X "$out/$name-symbols.zip" ./*.debug)
echo "$out/$name.msi"
echo "$out/$name.zip"
echo "$out/$name-symbols.zip"
