#!/usr/bin/env bash
# The Debian package of the main tree, as Debian would check it: the
# packaging tests have run with the suite; here lintian looks at the package
# itself. Any error (E:) fails the stage; warnings and notes are shown.
set -euo pipefail
cd "$(dirname "$0")/../.."

build_dir=${PACKAGE_BUILD_DIR:-build}
# dpkg-shlibdeps is installed by .ci/run before the tree is configured, so
# the package's dependencies come from the binary as built.
grep -q 'CPACK_DEBIAN_PACKAGE_SHLIBDEPS "ON"' "$build_dir/CPackConfig.cmake" || {
  echo "dpkg-shlibdeps is installed but the build does not use it" >&2
  exit 1
}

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
