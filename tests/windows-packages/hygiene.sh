#!/usr/bin/env bash
# The Windows packages' hygiene, as lintian checks the Debian ones:
#
#   hygiene.sh MSI ZIP VERSION OBJDUMP
#
# The MSI: its tables read back (msiinfo), a 32-bit per-machine package of
# this version with the fixed upgrade code, the simulated boards a feature
# off by default. Every PE file in the MSI and the zip: the version record
# of this version, stripped with a link to its symbols, and no DLL imported
# but the system's own and TARVIX.dll.
set -euo pipefail
msi=$(realpath "$1") zip=$(realpath "$2") version=$3 objdump=$4
upgrade_code='{1F95C451-4D2B-4F17-BFF2-AE0D9E3994F4}'
# The system's DLLs the programs may import; anything else would have to be
# shipped beside them.
system_dlls='^(kernel32|user32|gdi32|comctl32|winmm|advapi32|shell32|ole32|msvcrt)\.dll$'
failures=0
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

fail() {
    echo "FAILED: $*"
    failures=$((failures + 1))
}

property() {
    tr -d '\r' <"$work/Property.idt" | awk -F '\t' -v name="$1" '$1 == name { print $2 }'
}

# The MSI's own structure.
(cd "$work" && msiinfo export "$msi" Property >Property.idt && msiinfo export "$msi" Feature >Feature.idt) ||
    fail "msiinfo cannot read the MSI's tables"
msiinfo suminfo "$msi" >"$work/suminfo" || fail "msiinfo cannot read the MSI's summary"
grep -qx 'Template: Intel;1033' "$work/suminfo" || fail "the MSI is not a 32-bit package: $(grep Template "$work/suminfo")"
[ "$(property ALLUSERS)" = 1 ] || fail "the MSI does not install per machine (ALLUSERS '$(property ALLUSERS)')"
[ "$(property ProductVersion)" = "$version" ] || fail "ProductVersion is '$(property ProductVersion)', not $version"
[ "$(property UpgradeCode)" = "$upgrade_code" ] || fail "UpgradeCode is '$(property UpgradeCode)', not $upgrade_code"
simulated=$(tr -d '\r' <"$work/Feature.idt" | awk -F '\t' '$1 == "SimulatedBoards" { print $3 "|" $6 }')
case "$simulated" in
    *imulated*"|"1000) ;;
    *) fail "the stand-in is not an optional feature named as simulated and off by default: '$simulated'" ;;
esac

# Every PE file the user gets.
mkdir -p "$work/msi" "$work/zip"
(cd "$work/msi" && msiextract "$msi" >/dev/null) || fail "msiextract cannot unpack the MSI"
unzip -q "$zip" -d "$work/zip" || fail "the zip does not unpack"
# A pattern for ASCII text as UTF-16 (little-endian), as resources hold it.
utf16() { sed 's/./&\\x00/g' <<<"$1"; }
checked=0
while IFS= read -r -d '' pe; do
    name=${pe#"$work/"}
    checked=$((checked + 1))
    # The version record: its key and this version, both as UTF-16 text.
    for text in VS_VERSION_INFO FileVersion "$version"; do
        LC_ALL=C grep -qaP "$(utf16 "$text")" "$pe" || fail "$name has no version record with '$text'"
    done
    sections=$("$objdump" -h "$pe")
    grep -q '\.debug_' <<<"$sections" && fail "$name is not stripped"
    grep -q '\.gnu_debuglink' <<<"$sections" || fail "$name has no link to its symbols"
    while read -r dll; do
        lower=$(tr 'A-Z' 'a-z' <<<"$dll")
        [[ "$lower" =~ $system_dlls ]] || [ "$lower" = tarvix.dll ] || fail "$name imports $dll"
    done < <("$objdump" -p "$pe" | sed -n 's/^[[:space:]]*DLL Name: //p')
done < <(find "$work/msi" "$work/zip" -type f \( -iname '*.exe' -o -iname '*.dll' \) -print0)
[ "$checked" -eq 6 ] || fail "found $checked PE files in the MSI and the zip, not 6"

if [ "$failures" -gt 0 ]; then
    exit 1
fi
echo "hygiene: the MSI and the zip, $checked PE files: all good"
