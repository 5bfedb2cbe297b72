#!/usr/bin/env bash
# Checks a built Debian package of the program without building anything:
#   packaging/check-deb.sh tarnel-accounting_<version>_<arch>.deb [SERVER_URL [PINNED_CA_PEM]]
# Control fields (version = the program's, library dependencies computed from the binary), the
# exact file list, the program (stripped, a shipping build, pinning PINNED_CA_PEM when given;
# the Description names SERVER_URL) and its web process extension (stripped, the engine's entry
# point), icon sizes, and the desktop entry, AppStream metainfo and changelog each valid and in
# step with the package. ./dev package runs it on every package it makes.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
deb="${1:?usage: check-deb.sh DEB [SERVER_URL [PINNED_CA_PEM]]}"
url="${2:-}"
ca="${3:-}"

failures=0
fail() { echo "check-deb: $*" >&2; failures=$((failures + 1)); }

version="$(sed -n 's/.*kVersion = "\([^"]*\)".*/\1/p' "$here/../src/config/build_config.h.in")"
sizes=(256 128 64 32 24 16)
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT

# --- Control fields ---------------------------------------------------------------------------
field() { dpkg-deb --field "$deb" "$1"; }
[ "$(field Package)" = tarnel-accounting ] || fail "Package is '$(field Package)'"
[ "$(field Version)" = "$version" ] || fail "Version is '$(field Version)', the program is $version"
[ "$(field Architecture)" = "$(dpkg --print-architecture)" ] || fail "Architecture is '$(field Architecture)'"
re='^[^<]+ <[^@>]+@[^>]+>$'
[[ "$(field Maintainer)" =~ $re ]] || fail "Maintainer is '$(field Maintainer)'"
[ -n "$(field Section)" ] || fail "no Section"
depends="$(field Depends)"
for lib in libc6 libstdc++6 libgtk-3-0 libwebkit2gtk-4.1-0 libcurl4; do
  tr ',|' '\n\n' <<<"$depends" | awk '{ print $1 }' | grep -qxF "$lib" ||
    fail "Depends lacks $lib (computed from the binary?): $depends"
done
if [ -n "$url" ] && ! field Description | grep -qF "$url"; then
  fail "Description does not name the server $url"
fi

# --- Files: exactly these, owned by root ------------------------------------------------------
dpkg-deb -c "$deb" > "$tmp/list"
awk '$2 != "root/root" { print "check-deb: owned by " $2 ": " $6 }' "$tmp/list" | grep . >&2 && fail "files not owned by root"
grep -v '^d' "$tmp/list" | awk '{ print $6 }' | sed 's|^\./|/|' | sort > "$tmp/files"
metainfo="$(grep '^/usr/share/metainfo/.*\.metainfo\.xml$' "$tmp/files" || true)"
{
  echo /usr/bin/tarnel-accounting
  echo /usr/lib/tarnel-accounting/web-extensions/libtarnel-page.so
  echo /usr/share/applications/tarnel-accounting.desktop
  for s in "${sizes[@]}"; do echo "/usr/share/icons/hicolor/${s}x${s}/apps/tarnel-accounting.png"; done
  echo /usr/share/doc/tarnel-accounting/changelog.gz
  echo /usr/share/doc/tarnel-accounting/copyright
  echo /usr/share/man/man1/tarnel-accounting.1.gz
  echo "${metainfo:-/usr/share/metainfo/<id>.metainfo.xml}"
} | sort > "$tmp/expected"
if ! diff -u "$tmp/expected" "$tmp/files" > "$tmp/diff"; then
  fail "file list differs from the expected one (-expected +package):"
  sed -n '3,$p' "$tmp/diff" | grep '^[-+]' >&2
fi

root="$tmp/root"
dpkg-deb -x "$deb" "$root"

# --- The program ------------------------------------------------------------------------------
exe="$root/usr/bin/tarnel-accounting"
if [ -f "$exe" ]; then
  file -b "$exe" | grep -q 'ELF.*, stripped' || fail "the program is not a stripped ELF file: $(file -b "$exe")"
  strings -a "$exe" > "$tmp/strings"
  # Only a build with TARNEL_AUTOMATION reads these arguments (the WebDriver hook).
  if grep -qxE -- '--automation|--timing-marks' "$tmp/strings"; then
    fail "the program has the WebDriver automation hook (built with TARNEL_AUTOMATION=ON)"
  fi
  # (The server address is not looked for here: the compiler builds it from overlapping
  # pieces, so it is not one string in the binary. The Description, written from the same
  # configure run, names it.)
  if [ -n "$ca" ]; then
    line="$(sed -n '2p' "$ca")"
    grep -qF -- "$line" "$tmp/strings" || fail "the program does not pin $ca"
  fi
fi

# The web process extension beside it, stripped, exporting the engine's entry point.
extension="$root/usr/lib/tarnel-accounting/web-extensions/libtarnel-page.so"
if [ -f "$extension" ]; then
  file -b "$extension" | grep -q 'ELF.*shared object.*, stripped' ||
    fail "the web process extension is not a stripped shared object: $(file -b "$extension")"
  nm -D --defined-only "$extension" | grep -q ' T webkit_web_extension_initialize$' ||
    fail "the web process extension does not export webkit_web_extension_initialize"
fi

# --- Icons: one per size, each of its folder's size -------------------------------------------
for s in "${sizes[@]}"; do
  png="$root/usr/share/icons/hicolor/${s}x${s}/apps/tarnel-accounting.png"
  [ -f "$png" ] || continue
  file -b "$png" | grep -q "PNG image data, $s x $s," || fail "${s}x${s} icon is $(file -b "$png")"
done

# --- Desktop entry ----------------------------------------------------------------------------
desktop="$root/usr/share/applications/tarnel-accounting.desktop"
if [ -f "$desktop" ]; then
  grep -qx 'Exec=tarnel-accounting' "$desktop" || fail "desktop entry: $(grep '^Exec=' "$desktop")"
  grep -qx 'Icon=tarnel-accounting' "$desktop" || fail "desktop entry: $(grep '^Icon=' "$desktop")"
  if command -v desktop-file-validate >/dev/null; then
    desktop-file-validate "$desktop" >&2 || fail "desktop entry is not valid"
  fi
fi

# --- AppStream metainfo -----------------------------------------------------------------------
if [ -n "$metainfo" ]; then
  xml="$root$metainfo"
  id="$(basename "$metainfo" .metainfo.xml)"
  grep -qF "<id>$id</id>" "$xml" || fail "metainfo: its <id> is not $id"
  grep -qF '<launchable type="desktop-id">tarnel-accounting.desktop</launchable>' "$xml" ||
    fail "metainfo: no launchable tarnel-accounting.desktop"
  grep -qF "<release version=\"$version\"" "$xml" || fail "metainfo: no release $version"
  if command -v appstreamcli >/dev/null; then
    appstreamcli validate --no-net "$xml" > "$tmp/as" 2>&1 || { cat "$tmp/as" >&2; fail "metainfo is not valid"; }
  fi
fi

# --- Changelog --------------------------------------------------------------------------------
changelog="$root/usr/share/doc/tarnel-accounting/changelog.gz"
if [ -f "$changelog" ]; then
  top="$(gzip -dc "$changelog" | head -n1)"
  [[ "$top" == "tarnel-accounting ($version) "* ]] || fail "changelog's newest entry is '$top'"
fi

if [ "$failures" -gt 0 ]; then
  echo "check-deb: $deb: $failures problem(s)" >&2
  exit 1
fi
echo "check-deb: $deb: ok"
