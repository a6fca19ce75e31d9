#!/usr/bin/env bash
# A machine without GoogleTest: configuring still works and builds the
# program (the README's first command), and the test command fails, saying
# that GoogleTest is missing, instead of passing with no tests.
set -euo pipefail
cd "$(dirname "$0")/../.."

dir=build-no-gtest
rm -rf "$dir"
cmake -S . -B "$dir" -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON -DLOSSLESS_JOIN_BENCH=OFF 2>"$dir.log" ||
  { cat "$dir.log"; exit 1; }
grep -q "GoogleTest not found" "$dir.log" || { echo "configure did not say the tests are off"; exit 1; }
cmake --build "$dir" -j"$(nproc)" --target lossless-join
"$dir/lossless-join" examples/textbook.txt "$dir/textbook.report"
cmp "$dir/textbook.report" examples/textbook.report
if ctest --test-dir "$dir" -R googletest_missing --output-on-failure >"$dir.log" 2>&1; then
  echo "the test command passed without GoogleTest"
  exit 1
fi
grep -q "GoogleTest was not found" "$dir.log" || { cat "$dir.log"; exit 1; }
rm -rf "$dir" "$dir.log"
echo "without GoogleTest: the program builds, the tests say what is missing"
