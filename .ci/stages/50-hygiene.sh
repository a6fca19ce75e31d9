#!/usr/bin/env bash
# Code hygiene: every C++ source and header is formatted as .clang-format
# says, and clang-tidy reports nothing under .clang-tidy for any translation
# unit of the main tree. (The manual page's rendering is checked by the test
# packaging.man_page.) Every check runs; any finding fails the stage.
set -euo pipefail
cd "$(dirname "$0")/../.."

# The sources: in a git work tree the tracked files and the new ones that
# are not ignored, which leaves out the build folders; elsewhere every file
# outside the build folders.
if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  mapfile -t sources < <(
    { git ls-files -- '*.cpp' '*.h'; git ls-files --others --exclude-standard -- '*.cpp' '*.h'; } |
      sort -u | while read -r f; do [ -f "$f" ] && printf '%s\n' "$f"; done)
else
  mapfile -t sources < <(find . \( -name '.git' -o -name 'build*' \) -prune -o \
    -type f \( -name '*.cpp' -o -name '*.h' \) -print | sort)
fi

failed=()

echo "== clang-format: ${#sources[@]} files"
clang-format --dry-run -Werror "${sources[@]}" || failed+=(clang-format)

echo "== clang-tidy"
build_dir=${HYGIENE_BUILD_DIR:-build}
[ -f "$build_dir/compile_commands.json" ] || {
  echo "no $build_dir/compile_commands.json" >&2
  exit 1
}
# Every translation unit of the build that is a source of this tree.
root=$(pwd)
mapfile -t units < <(grep -o '"file": *"[^"]*"' "$build_dir/compile_commands.json" |
  sed 's/^"file": *"//; s/"$//' | grep "^$root/" | grep -v "^$root/build" | sort -u)
echo "${#units[@]} translation units"
printf '%s\n' "${units[@]}" |
  xargs -P "$(nproc)" -n 1 clang-tidy -p "$build_dir" --quiet --warnings-as-errors='*' ||
  failed+=(clang-tidy)

if [ "${#failed[@]}" -gt 0 ]; then
  echo "hygiene: findings from ${failed[*]}"
  exit 1
fi
echo "hygiene: no findings"
