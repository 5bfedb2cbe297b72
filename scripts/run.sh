#!/usr/bin/env bash
# Builds the program and the reference server, starts the server on 127.0.0.1:8443 with its
# data under the user's data directory, opens the program, and stops the server afterwards.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$here"

BUILD=build-run
HOSTPORT=127.0.0.1:8443
BASE="https://$HOSTPORT"
DATA="${XDG_DATA_HOME:-$HOME/.local/share}/tarnel-accounting-server"
SERVER="$BUILD/server/accounting-server"
PROGRAM="$BUILD/tarnel-accounting"

configure() {
  local pin=()
  if [ -s "$DATA/cert.pem" ]; then pin=(-DTARNEL_PINNED_CA="$DATA/cert.pem"); fi
  cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DTARNEL_SERVER_URL="$BASE/accounting/api.php" -DTARNEL_TESTS=OFF -DTARNEL_BENCH=OFF \
    "${pin[@]}" >/dev/null
}

# Our server answers the manifest with the certificate kept in our data folder.
ours_is_up() {
  [ -s "$DATA/cert.pem" ] &&
    curl -sf --max-time 2 --cacert "$DATA/cert.pem" "$BASE/accounting/lastet.json" >/dev/null 2>&1
}

port_taken() { (exec 3<>"/dev/tcp/${HOSTPORT%:*}/${HOSTPORT#*:}") 2>/dev/null; }

mkdir -p "$DATA"
chmod 700 "$DATA"
FIRST_USER=partner

# The server first: on its first start it makes the certificate that the program pins.
configure
cmake --build "$BUILD" --target accounting-server

server_pid=""
stop_server() {
  if [ -n "$server_pid" ] && kill -0 "$server_pid" 2>/dev/null; then
    kill "$server_pid" 2>/dev/null || true
    wait "$server_pid" 2>/dev/null || true
  fi
}
trap stop_server EXIT
trap 'exit 130' INT TERM

if ours_is_up; then
  echo "Using the accounting server already running on $BASE"
elif port_taken; then
  echo "Port ${HOSTPORT#*:} is in use by another program; stop it and try again." >&2
  exit 1
else
  if [ ! -e "$DATA/accounting.db" ]; then
    # A fresh ledger gets its first user. The password is shown here once and kept nowhere:
    # not in the log, not in a file.
    password="$(openssl rand -base64 15 | tr -d '/+=\n' | cut -c1-16)"
    printf '%s\n' "$password" | "$SERVER" --data "$DATA" --add-user "$FIRST_USER" 2>/dev/null
    printf '\nFirst user of this ledger (shown once; note it down):\n  name:     %s\n  password: %s\n\n' \
      "$FIRST_USER" "$password"
    unset password
  fi
  "$SERVER" --listen "$HOSTPORT" --data "$DATA" 2>>"$DATA/server.log" &
  server_pid=$!
  for _ in $(seq 100); do
    ours_is_up && break
    if ! kill -0 "$server_pid" 2>/dev/null; then
      echo "The accounting server did not start; see $DATA/server.log" >&2
      tail -n 5 "$DATA/server.log" >&2 || true
      exit 1
    fi
    sleep 0.1
  done
  ours_is_up || { echo "The accounting server does not answer; see $DATA/server.log" >&2; exit 1; }
  echo "Accounting server started on $BASE (data: $DATA, log: $DATA/server.log)"
fi

# Now the certificate exists: build everything so that the program trusts it.
configure
cmake --build "$BUILD"

if [ -x "$PROGRAM" ]; then
  # The desktop entry and its icons, so the program shows up in the desktop's menus.
  bash packaging/install-desktop.sh "$BUILD" >/dev/null || true
  "$PROGRAM" || true
else
  cat <<MSG
The window is not built yet. Call the server with:
  $BUILD/tools/appcall --server $BASE/accounting/api.php --ca $DATA/cert.pem Login '["NAME","PASSWORD"]' ListInvoices '[{}]'
Press Ctrl+C to stop the server.
MSG
  if [ -n "$server_pid" ]; then wait "$server_pid"; fi
fi
