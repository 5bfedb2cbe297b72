#!/usr/bin/env bash
# The page's own weight and start-up work: script and style sizes of the build (raw and gzip,
# fonts and logo apart) against the 40 KB gzip goal, and the time from the script's start to
# the home screen drawn with the fixed splash delays taken out, in headless Chromium, beside a
# baseline page that only draws one block. Usage: bench/page/run.sh [ignored build dir]
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
exec bash "$here/../with-page-build.sh" "$here/bench.mjs"
