#!/usr/bin/env bash
# Runs a command beside a private PostgreSQL cluster of its own: a fresh folder, a Unix socket
# in that folder and no TCP port, trust for local connections only. TARNEL_TEST_PG holds the
# connection string (without a database name) for the command. The cluster is stopped and its
# folder removed however the command ends.
# Usage: with-postgres.sh COMMAND [ARGS...]
set -euo pipefail
bin="${PG_BIN:-/usr/lib/postgresql/15/bin}"
if [ ! -x "$bin/initdb" ]; then
  echo "with-postgres: $bin/initdb not found; install Debian's postgresql (./dev deps does)" >&2
  exit 1
fi
# PostgreSQL refuses to run as root: under root the cluster belongs to nobody, in /tmp, which
# nobody can reach whatever TMPDIR says.
as=()
base="${TMPDIR:-/tmp}"
if [ "$(id -u)" -eq 0 ]; then
  as=(runuser -u nobody --)
  base=/tmp
fi
dir="$(mktemp -d "$base/tarnel-pg-XXXXXX")"
if [ ${#as[@]} -gt 0 ]; then chown nobody "$dir"; fi
cleanup() {
  (cd "$dir" && "${as[@]}" "$bin/pg_ctl" -D "$dir/data" -m fast -w stop >/dev/null 2>&1) || true
  rm -rf "$dir"
}
trap cleanup EXIT
trap 'exit 130' INT TERM
# Should this script be killed outright (a test run's time limit), no trap runs: a watchdog
# outside its process tree stops the cluster once the script is gone.
watchdog() {
  while kill -0 "$1" 2>/dev/null; do sleep 1; done
  cleanup
}
(watchdog $$ </dev/null >/dev/null 2>&1 &)
# Started from the cluster's own folder, which nobody may enter.
(
  cd "$dir"
  "${as[@]}" "$bin/initdb" -D "$dir/data" -U tarnel -A trust -E UTF8 --no-locale >"$dir/initdb.log" 2>&1 ||
    { cat "$dir/initdb.log" >&2; exit 1; }
  "${as[@]}" "$bin/pg_ctl" -D "$dir/data" -l "$dir/server.log" -w \
    -o "-c listen_addresses='' -c unix_socket_directories='$dir' -c max_connections=200" start >/dev/null ||
    { cat "$dir/server.log" >&2; exit 1; }
)
export TARNEL_TEST_PG="host=$dir user=tarnel"
"$@"
