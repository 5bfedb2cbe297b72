#!/usr/bin/env bash
# Installs the program's desktop entry and its icons for the current user, pointing at the
# program in BUILD_DIR:  packaging/install-desktop.sh BUILD_DIR
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
build="$(cd "${1:?usage: install-desktop.sh BUILD_DIR}" && pwd)"
exe="$build/tarnel-accounting"
[ -x "$exe" ] || { echo "install-desktop: $exe is not built" >&2; exit 1; }

data="${XDG_DATA_HOME:-$HOME/.local/share}"
for size in 256 128 64 32 24 16; do
  src="$build/icons/${size}x${size}/tarnel-accounting.png"
  [ -f "$src" ] || { echo "install-desktop: $src is missing" >&2; exit 1; }
  install -D -m 0644 "$src" "$data/icons/hicolor/${size}x${size}/apps/tarnel-accounting.png"
done

# The path goes into the Exec key quoted, as the desktop entry format asks for.
quoted="\"$(printf '%s' "$exe" | sed -e 's/[\\"`$]/\\\\&/g')\""
mkdir -p "$data/applications"
tmp="$(mktemp "$data/applications/.tarnel-accounting.XXXXXX")"
awk -v exec="$quoted" -v tryexec="$exe" '{ gsub(/@EXEC@/, exec); gsub(/@TRYEXEC@/, tryexec); print }' "$here/tarnel-accounting.desktop.in" > "$tmp"
chmod 0644 "$tmp"
mv -f "$tmp" "$data/applications/tarnel-accounting.desktop"

command -v update-desktop-database >/dev/null && update-desktop-database -q "$data/applications" || true
command -v gtk-update-icon-cache >/dev/null && gtk-update-icon-cache -q -t "$data/icons/hicolor" || true
echo "installed $data/applications/tarnel-accounting.desktop"
