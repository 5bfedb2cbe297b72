#!/usr/bin/env bash
# A list_invoices reply turned into the page's result in one pass, beside the tree path and
# nlohmann/json's parse + dump of the same body. Usage: bench/json/run.sh [BUILD_DIR]  (default: build)
set -euo pipefail
build="${1:-build}"
bin="$build/bench/json/json_bench"
if [ ! -x "$bin" ]; then
  echo "json_bench not built in $build (cmake --build $build --target json_bench)" >&2
  exit 1
fi
exec "$bin"
