# Sourced by the server benchmarks once `root` and `build` are set: $server, the build's server
# (built when missing); wrk at hand; and $work, a fresh folder removed on exit together with the
# server processes the script recorded in $pid or $pids.
server="$build/server/accounting-server"
if [ ! -x "$server" ]; then cmake --build "$build" --target accounting-server >/dev/null; fi
command -v wrk >/dev/null || { echo "wrk is not installed" >&2; exit 1; }

work="$(mktemp -d)"
pid=""
pids=()
cleanup() {
  local p
  for p in $pid "${pids[@]}"; do kill "$p" 2>/dev/null || true; wait "$p" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT
