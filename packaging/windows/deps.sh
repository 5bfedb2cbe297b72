#!/usr/bin/env bash
# Cross-builds the Windows program's third-party libraries once, into a cache folder:
#   packaging/windows/deps.sh DIR     (DIR/prefix is what -DTARNEL_WIN_DEPS= names)
# simdjson and libxlsxwriter come from Debian's source packages, fetched by apt's source
# download through an apt configuration of our own (DIR/apt: deb-src entries made from the
# machine's Debian sources, lists and downloads kept there), so the machine's own apt setup is
# neither read for sources nor changed. GoogleTest comes from the sources libgtest-dev installs.
# zlib is Debian's libz-mingw-w64-dev and is not built here.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
dir="$(mkdir -p "$1" && cd "$1" && pwd)"
toolchain="$here/cmake/mingw-w64-x86_64.cmake"
prefix="$dir/prefix"
# Bump when the recipe below changes, so that an old cache is rebuilt.
recipe=1
if [ -f "$dir/done" ] && [ "$(cat "$dir/done")" = "$recipe" ]; then exit 0; fi
rm -rf "$dir/src" "$dir/work" "$prefix"
mkdir -p "$dir/src" "$dir/work" "$prefix"

# --- apt's source download with a private configuration --------------------------------------
apt_dir="$dir/apt"
mkdir -p "$apt_dir/parts" "$apt_dir/preferences.d" "$apt_dir/state/lists/partial" "$apt_dir/cache/archives/partial"
sources=()
for f in /etc/apt/sources.list.d/*.sources; do [ -f "$f" ] && sources+=("$f"); done
if [ ${#sources[@]} -gt 0 ]; then
  # deb822 entries: the same archives, as source entries.
  sed -E 's/^Types:.*$/Types: deb-src/' "${sources[@]}" > "$apt_dir/parts/debian.sources"
fi
if [ -f /etc/apt/sources.list ]; then
  sed -nE 's/^deb[[:space:]]+(.*)$/deb-src \1/p' /etc/apt/sources.list > "$apt_dir/parts/debian.list"
fi
cat > "$apt_dir/apt.conf" <<CONF
Dir::Etc::SourceList "/dev/null";
Dir::Etc::SourceParts "$apt_dir/parts";
Dir::Etc::Preferences "/dev/null";
Dir::Etc::PreferencesParts "$apt_dir/preferences.d";
Dir::State "$apt_dir/state";
Dir::Cache "$apt_dir/cache";
APT::Sandbox::User "root";
CONF
export APT_CONFIG="$apt_dir/apt.conf"
apt-get update -q >/dev/null
# The versions the Linux build links against, when they are installed; else apt's candidate.
want() {
  local v
  v="$(dpkg-query -W -f='${source:Version}' "$2" 2>/dev/null || true)"
  if [ -n "$v" ]; then echo "$1=$v"; else echo "$1"; fi
}
(cd "$dir/src" && apt-get source -q "$(want simdjson libsimdjson-dev)" "$(want libxlsxwriter libxlsxwriter-dev)" >/dev/null)
unset APT_CONFIG

cross() {  # cross NAME SOURCE [cmake options]
  local name="$1" src="$2"; shift 2
  cmake -S "$src" -B "$dir/work/$name" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_INSTALL_PREFIX="$prefix" \
    -DBUILD_SHARED_LIBS=OFF "$@" >/dev/null
  cmake --build "$dir/work/$name" -j2 >/dev/null
  cmake --install "$dir/work/$name" >/dev/null
  echo "cross-built $name"
}

cross simdjson "$(ls -d "$dir"/src/simdjson-*/ | head -1)" \
  -DSIMDJSON_DEVELOPER_MODE=OFF -DSIMDJSON_ENABLE_THREADS=ON
# Its own minizip and temporary-file code; the workbook path is opened as UTF-8 by the library.
cross libxlsxwriter "$(ls -d "$dir"/src/libxlsxwriter-*/ | head -1)" \
  -DUSE_SYSTEM_MINIZIP=OFF -DBUILD_TESTS=OFF -DBUILD_EXAMPLES=OFF
cross googletest /usr/src/googletest -Dgtest_disable_pthreads=OFF -DINSTALL_GTEST=ON -DBUILD_GMOCK=ON

echo "$recipe" > "$dir/done"
