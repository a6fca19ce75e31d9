#!/usr/bin/env bash
# Smoke run of the benchmarks of the main tree (build, Release): runs the
# chase benchmark at its smallest sizes for a moment, and the whole-process
# timing script in its quick mode. Checks that they build and run, not how
# fast anything is: the figures are for people, in bench/README.md. When
# LOSSLESS_JOIN_OLD_BINARY names an earlier build of the tool, the quick
# comparisons against it run too.
set -euo pipefail
cd "$(dirname "$0")/../.."

# The README's test command has built every target of the main tree.
[ -x build/bench/bench_chase ] || {
  echo "bench: build/bench/bench_chase is missing (is Google Benchmark installed?)" >&2
  exit 1
}

build/bench/bench_chase --benchmark_filter='schemas:(60|150|250)/' --benchmark_min_time=0.01
bench/time_binary.sh --quick build
if [ -n "${LOSSLESS_JOIN_OLD_BINARY:-}" ]; then
  bench/compare_chase.sh --quick "$LOSSLESS_JOIN_OLD_BINARY" build
  bench/explain_speed.sh --quick "$LOSSLESS_JOIN_OLD_BINARY" build
fi
