#!/usr/bin/env bash
# The third tree, build-fuzz: fuzzes the whole run for about a minute when
# clang is present: builds the libFuzzer target in build-fuzz (with
# AddressSanitizer and UndefinedBehaviorSanitizer, assertions on), replays
# the seed corpus, the test fixtures and the examples, then fuzzes from the
# seeds into a scratch copy. Any crash, broken invariant, timeout or memory blow-up
# fails the stage and prints the input that caused it. fuzz/corpus is never
# written here; add findings to it by hand.
set -euo pipefail
cd "$(dirname "$0")/../.."

if ! command -v clang++ >/dev/null; then
  echo "fuzz: clang++ not found; skipping"
  exit 0
fi

CC=clang CXX=clang++ cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g" \
  -DLOSSLESS_JOIN_FUZZ=ON -DLOSSLESS_JOIN_TESTS=OFF -DLOSSLESS_JOIN_BENCH=OFF
cmake --build build-fuzz -j"$(nproc)" --target fuzz_run corpus_replay

export ASAN_OPTIONS=halt_on_error=1:abort_on_error=1:detect_leaks=1
export UBSAN_OPTIONS=halt_on_error=1:abort_on_error=1:print_stacktrace=1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Every seed, whole (libFuzzer would cut the long ones to -max_len).
build-fuzz/fuzz/corpus_replay fuzz/corpus tests/fixtures examples 2>"$work/replay" || {
  cat "$work/replay"
  exit 1
}

mkdir -p "$work/corpus" "$work/artifacts"
status=0
build-fuzz/fuzz/fuzz_run -max_total_time="${FUZZ_SECONDS:-60}" -timeout=10 -rss_limit_mb=2048 \
  -max_len=4096 -dict=fuzz/lossless_join.dict -print_final_stats=1 \
  -artifact_prefix="$work/artifacts/" "$work/corpus" fuzz/corpus 2>"$work/log" || status=$?
tail -n 12 "$work/log"
if [ "$status" -ne 0 ]; then
  echo "fuzz: failed with status $status"
  grep -B2 -A30 -E 'ERROR|invariant broken|Test unit written' "$work/log" | head -n 80 || true
  for artifact in "$work"/artifacts/*; do
    [ -f "$artifact" ] || continue
    echo "== $artifact (base64):"
    base64 "$artifact" | head -c 20000
    echo
  done
  exit 1
fi
