#!/usr/bin/env bash
# Packaging with the Debian tools at hand. Installs dpkg-dev when missing, so
# that dpkg-shlibdeps works out the package's dependencies from the binary as
# built, here and in every later stage's build (a sanitizer build loads more
# runtime libraries than the fixed list a build without it falls back to),
# then reconfigures and builds the main build and runs the packaging tests
# again.
set -euo pipefail
cd "$(dirname "$0")/../.."

command -v dpkg-shlibdeps >/dev/null || {
  apt-get update -q
  DEBIAN_FRONTEND=noninteractive apt-get install -y -q dpkg-dev
}

build_dir=${PACKAGE_BUILD_DIR:-build}
cmake -S . -B "$build_dir" >/dev/null
cmake --build "$build_dir" -j"$(nproc)" >/dev/null
grep -q 'CPACK_DEBIAN_PACKAGE_SHLIBDEPS "ON"' "$build_dir/CPackConfig.cmake" || {
  echo "dpkg-shlibdeps is installed but the build does not use it" >&2
  exit 1
}
ctest --test-dir "$build_dir" --output-on-failure -R '^packaging\.'
