#!/usr/bin/env bash
# Builds the reading-rules fuzz target with clang-14 (libFuzzer + ASan + UBSan) and runs it.
#   fuzz/run.sh [SECONDS]     default 300; build and corpus under build-fuzz/
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
out="${FUZZ_BUILD_DIR:-$here/build-fuzz}"
seconds="${1:-300}"
mkdir -p "$out/corpus"

clang++-14 -std=c++20 -O1 -g -fno-omit-frame-pointer \
  -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined \
  -I"$here/src" $(pkg-config --cflags simdjson) \
  "$here/fuzz/reading_rules_fuzz.cpp" \
  "$here/src/json/value.cpp" "$here/src/json/reader.cpp" "$here/src/json/writer.cpp" \
  "$here/src/json/repair.cpp" "$here/src/json/one_pass.cpp" "$here/src/json/written_form.cpp" \
  "$here/src/json/arriving_text.cpp" \
  "$here/src/json/fields.cpp" "$here/src/models/envelope.cpp" \
  $(pkg-config --libs simdjson) -o "$out/reading_rules_fuzz"

cd "$out"
UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
  ./reading_rules_fuzz -max_total_time="$seconds" -max_len=4096 -rss_limit_mb=2048 \
  -dict="$here/fuzz/json.dict" -print_final_stats=1 corpus "$here/fuzz/seeds"
