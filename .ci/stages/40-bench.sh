#!/usr/bin/env bash
# Smoke run of the benchmarks: builds them (Release) in build-bench, runs the
# chase benchmark at its smallest sizes for a moment, and the whole-process
# timing script in its quick mode. Checks that they build and run, not how
# fast anything is: the figures are for people, in bench/README.md. When
# LOSSLESS_JOIN_OLD_BINARY names an earlier build of the tool, the quick
# comparison against it runs too.
set -euo pipefail
cd "$(dirname "$0")/../.."

cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DLOSSLESS_JOIN_TESTS=OFF
cmake --build build-bench -j"$(nproc)" --target lossless-join lj-generate lj-pairwise lj-copy \
  lj-chase-stats bench_chase

build-bench/bench/bench_chase --benchmark_filter='schemas:(60|150|250)/' --benchmark_min_time=0.01
bench/time_binary.sh --quick build-bench
if [ -n "${LOSSLESS_JOIN_OLD_BINARY:-}" ]; then
  bench/compare_chase.sh --quick "$LOSSLESS_JOIN_OLD_BINARY" build-bench
fi
