#!/usr/bin/env bash
# Installs the build into a fresh prefix and checks every piece a desktop system needs: the two
# programs, the desktop entry (desktop-file-validate) naming a program and an icon that are
# there, the icon at each size and as SVG, the man pages, the AppStream file (appstreamcli).
# Usage: scripts/check-install.sh BUILD_DIR
set -euo pipefail
build=$1
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
fail() { echo "check-install: $*" >&2; exit 1; }

cmake --install "$build" --prefix "$prefix" >/dev/null

for program in cantabox tpstool; do
  [ -x "$prefix/bin/$program" ] || fail "bin/$program is missing"
done
"$prefix/bin/cantabox" --version | grep -q '^cantabox (Cantabox 95) ' || fail "cantabox --version"
"$prefix/bin/tpstool" --help | grep -q '^usage: tpstool' || fail "tpstool --help"

entry=$prefix/share/applications/org.cantabox.Cantabox.desktop
[ -f "$entry" ] || fail "the desktop entry is missing"
command -v desktop-file-validate >/dev/null || fail "desktop-file-validate is not installed (scripts/bootstrap.sh test)"
desktop-file-validate "$entry" || fail "desktop-file-validate refuses the entry"
exec_line=$(sed -n 's/^Exec=//p' "$entry")
[ -x "$prefix/bin/${exec_line%% *}" ] || fail "the entry's program ${exec_line%% *} is not installed"
icon=$(sed -n 's/^Icon=//p' "$entry")

for size in 16 22 24 32 48 64 128 256; do
  png=$prefix/share/icons/hicolor/${size}x${size}/apps/$icon.png
  [ -f "$png" ] || fail "the ${size}px icon is missing"
  # The PNG's own width and height (big-endian at bytes 16 and 20) must be its folder's.
  dims=$(od -An -tu1 -j16 -N8 "$png" | awk '{print $3*256+$4 "x" $7*256+$8}')
  [ "$dims" = "${size}x${size}" ] || fail "the ${size}px icon is $dims"
done
svg=$prefix/share/icons/hicolor/scalable/apps/$icon.svg
[ -f "$svg" ] || fail "the scalable icon is missing"
grep -q '<svg ' "$svg" || fail "the scalable icon is no SVG"

for page in cantabox tpstool; do
  man=$prefix/share/man/man1/$page.1.gz
  [ -f "$man" ] || fail "the man page $page.1 is missing"
  gzip -dc "$man" | grep -q "^\.TH ${page^^} 1" || fail "the man page $page.1 has no title line"
done

metainfo=$prefix/share/metainfo/org.cantabox.Cantabox.metainfo.xml
[ -f "$metainfo" ] || fail "the AppStream file is missing"
command -v appstreamcli >/dev/null || fail "appstreamcli is not installed (scripts/bootstrap.sh test)"
appstreamcli validate --no-net "$metainfo" >/dev/null || fail "appstreamcli refuses the metainfo file"
grep -q "<launchable type=\"desktop-id\">org.cantabox.Cantabox.desktop</launchable>" "$metainfo" ||
  fail "the metainfo file does not launch the desktop entry"
echo "check-install: every piece is in place under a fresh prefix"
