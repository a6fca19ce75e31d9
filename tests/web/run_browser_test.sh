#!/usr/bin/env bash
# The browser test, as CTest runs it: builds the web page with Emscripten in
# BUILD_DIR/web-page (emcmake cmake, as the README says), then drives it in
# the system's headless Chromium against the command line CLI. Exits 77,
# which CTest reports as skipped, when emcc, Chromium or the test's node
# modules (npm ci --prefix tests/web) are missing.
#
# run_browser_test.sh SOURCE_DIR BUILD_DIR CLI
set -euo pipefail
source_dir=$1
build_dir=$2
cli=$3

skip() {
  echo "SKIPPED: $1"
  exit 77
}
command -v emcc >/dev/null || skip "emcc not found (Debian: apt-get install emscripten)"
[ -x "${CHROMIUM:-/usr/bin/chromium}" ] || skip "Chromium not found (Debian: apt-get install chromium)"
command -v node >/dev/null || skip "node not found (Debian: apt-get install nodejs npm)"
[ -d "$source_dir/tests/web/node_modules/playwright-core" ] ||
  skip "playwright-core not installed (npm ci --prefix tests/web)"

# Emscripten's JavaScript optimizer runs with the system's node, which finds
# Debian's node modules only through NODE_PATH when it is not Debian's own.
if [ -z "${NODE_PATH:-}" ] && [ -d /usr/share/nodejs ]; then export NODE_PATH=/usr/share/nodejs; fi

page_dir=$build_dir/web-page
mkdir -p "$page_dir"
if ! { emcmake cmake -S "$source_dir" -B "$page_dir" -DCMAKE_BUILD_TYPE=Release &&
  cmake --build "$page_dir" -j2; } >"$page_dir/build.log" 2>&1; then
  cat "$page_dir/build.log"
  echo "FAILED: the web page does not build"
  exit 1
fi
# What cmake --install puts in place: the page's four files.
rm -rf "$page_dir/installed"
cmake --install "$page_dir" --prefix "$page_dir/installed" >/dev/null
for file in index.html page.js page.css engine.js; do
  [ -f "$page_dir/installed/share/lossless-join/web/$file" ] ||
    { echo "FAILED: cmake --install leaves out share/lossless-join/web/$file"; exit 1; }
done
node "$source_dir/tests/web/browser_test.mjs" "$page_dir/web/index.html" "$cli" "$source_dir" \
  "$build_dir/web-screenshots"
