#!/usr/bin/env bash
# The web page's speed against its budgets: the bundled examples within
# 100 ms of the click, a generated input of about 1 MB within 3 times the
# command line's time on the same machine, measured in the same run.
#
#   bench/web_speed.sh [BUILD_DIR [FAMILY SCHEMAS ATTRIBUTES DEPENDENCIES]]
#
# BUILD_DIR (default build) is a native build with its benchmarks
# (lossless-join, bench/lj-generate); the page is built with Emscripten in
# BUILD_DIR/web-page, as the browser test does. The large input defaults to
# the chain family of 40000 schemas over 4000 attributes with 40000
# dependencies, 1,035,601 bytes. Needs emcc, Chromium and the test's node
# modules (npm ci --prefix tests/web).
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
shift || true
[ "$#" -gt 0 ] && family=("$@") || family=(chain 40000 4000 40000)

if [ -z "${NODE_PATH:-}" ] && [ -d /usr/share/nodejs ]; then export NODE_PATH=/usr/share/nodejs; fi
emcmake cmake -S . -B "$build/web-page" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build/web-page" -j2 >/dev/null

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
large=$work/${family[0]}-${family[1]}x${family[2]}x${family[3]}.txt
"$build/bench/lj-generate" "${family[@]}" 1 >"$large"
node bench/web_speed.mjs "$build/web-page/web/index.html" "$build/lossless-join" examples "$large"
