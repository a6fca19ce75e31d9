#!/usr/bin/env bash
# Packaging with the Debian tools at hand. Installs dpkg-dev when missing, so
# that dpkg-shlibdeps works out the package's dependencies from the binary as
# built, here and in every later stage's build (a sanitizer build loads more
# runtime libraries than the fixed list a build without it falls back to),
# then reconfigures and builds the main build and runs the packaging tests
# again. Last, lintian checks the package as Debian would: any error (E:)
# fails the stage; warnings and notes are shown but allowed.
set -euo pipefail
cd "$(dirname "$0")/../.."

packages=()
command -v dpkg-shlibdeps >/dev/null || packages+=(dpkg-dev)
command -v lintian >/dev/null || packages+=(lintian)
if [ "${#packages[@]}" -gt 0 ]; then
  apt-get update -q
  DEBIAN_FRONTEND=noninteractive apt-get install -y -q "${packages[@]}"
fi

build_dir=${PACKAGE_BUILD_DIR:-build}
cmake -S . -B "$build_dir" >/dev/null
cmake --build "$build_dir" -j"$(nproc)" >/dev/null
grep -q 'CPACK_DEBIAN_PACKAGE_SHLIBDEPS "ON"' "$build_dir/CPackConfig.cmake" || {
  echo "dpkg-shlibdeps is installed but the build does not use it" >&2
  exit 1
}
ctest --test-dir "$build_dir" --output-on-failure -R '^packaging\.'

deb_dir=$build_dir/lintian
rm -rf "$deb_dir"
(cd "$build_dir" && cpack -G DEB -B "$PWD/lintian" >/dev/null)
debs=("$deb_dir"/*.deb)
[ "${#debs[@]}" -eq 1 ] && [ -f "${debs[0]}" ] || {
  echo "expected one package in $deb_dir, found: ${debs[*]}" >&2
  exit 1
}
lintian --fail-on error --display-info "${debs[0]}"
rm -rf "$deb_dir"
