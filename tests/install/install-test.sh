#!/usr/bin/env bash
# Installs a build into a fresh prefix, as docs/window.md tells a user to, and
# checks that the whole of it arrived and that the installed programs find
# the installed library: install-test.sh BUILD SOURCE
set -euo pipefail
build=$1
source=$2
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT

fail() {
    echo "install: $*" >&2
    exit 1
}

cmake --install "$build" --prefix "$prefix" >"$prefix.log" 2>&1 || { cat "$prefix.log" >&2; rm -f "$prefix.log"; fail "cmake --install failed"; }
rm -f "$prefix.log"

for program in pellomir pellomir-log pellomir-view; do
    [ -x "$prefix/bin/$program" ] || fail "bin/$program is missing"
done
[ -f "$prefix/lib/libTARVIX.so" ] || fail "lib/libTARVIX.so is missing"
for page in packaging/pellomir.1 logger/pellomir-log.1 viewer/pellomir-view.1; do
    installed="$prefix/share/man/man1/$(basename "$page").gz"
    [ -f "$installed" ] || fail "the manual page $(basename "$page").gz is missing"
    gzip -dc "$installed" | cmp -s - "$source/$page" || fail "$(basename "$page").gz is not the page"
done
for entry in org.pellomir.Pellomir.desktop org.pellomir.PellomirView.desktop; do
    [ -f "$prefix/share/applications/$entry" ] || fail "the menu entry $entry is missing"
done
grep -qxF "Exec=\"$prefix/bin/pellomir\"" "$prefix/share/applications/org.pellomir.Pellomir.desktop" ||
    fail "the window's menu entry does not start the installed program"

# The installed logger loads the installed library, wherever the build is.
version=$(env -u LD_LIBRARY_PATH "$prefix/bin/pellomir-log" --version)
[ "$version" = "$(printf 'pellomir-log 1.0.0.0\ndriver library: %s' "$prefix/lib/libTARVIX.so")" ] ||
    fail "the installed logger says: $version"
env -u LD_LIBRARY_PATH -u TARVIX_SIM_CONFIG "$prefix/bin/pellomir-log" --list >/dev/null 2>&1 ||
    fail "the installed logger cannot list the boards"
echo "install: the prefix is whole"
