#!/usr/bin/env bash
# Runs the tool under valgrind memcheck on every end-to-end fixture
# (tests/fixtures/NAME/input, whose report must equal tests/fixtures/NAME/report)
# and on every bundled example (examples/NAME.txt, compared with
# examples/NAME.report when there is one), then on a few refused inputs, and
# replays the fuzz corpus in one process under memcheck. Fails on any memcheck
# error, any definite or indirect leak, and any report that differs.
set -euo pipefail
cd "$(dirname "$0")/../.."

command -v valgrind >/dev/null || {
  apt-get update -q
  DEBIAN_FRONTEND=noninteractive apt-get install -y -q valgrind
}

cmake -S . -B build-b-valgrind -DCMAKE_BUILD_TYPE=RelWithDebInfo -DLOSSLESS_JOIN_TESTS=OFF
cmake --build build-b-valgrind -j"$(nproc)" --target lossless-join corpus_replay

tool=build-b-valgrind/lossless-join
memcheck_status=99
memcheck=(valgrind --tool=memcheck -q --error-exitcode="$memcheck_status"
          --leak-check=full --show-leak-kinds=definite,indirect
          --errors-for-leak-kinds=definite,indirect --track-origins=yes)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
runs=0

# run_case NAME EXPECTED_STATUS INPUT [EXPECTED_REPORT]
run_case() {
  local name=$1 expected=$2 input=$3 want=${4:-}
  local report="$work/report" status=0
  rm -f "$report"
  runs=$((runs + 1))
  "${memcheck[@]}" "$tool" "$input" "$report" 2>"$work/stderr" || status=$?
  if [ "$status" -ne "$expected" ]; then
    echo "FAIL $name: exit status $status, expected $expected"
    cat "$work/stderr"
    failures=$((failures + 1))
  elif [ -n "$want" ] && ! cmp -s "$report" "$want"; then
    echo "FAIL $name: the report differs from $want"
    failures=$((failures + 1))
  elif [ "$expected" -ne 0 ] && [ -e "$report" ]; then
    echo "FAIL $name: a refused run left a report"
    failures=$((failures + 1))
  fi
}

for dir in tests/fixtures/*/; do
  [ -f "$dir/input" ] || continue
  want=""
  [ -f "$dir/report" ] && want="$dir/report"
  run_case "${dir%/}" 0 "$dir/input" "$want"
done
for example in examples/*.txt; do
  [ -f "$example" ] || continue
  want=""
  [ -f "${example%.txt}.report" ] && want="${example%.txt}.report"
  run_case "$example" 0 "$example" "$want"
done

# The error paths must release everything too.
printf 'A,B\nB,C\n\nB -> Z\n' >"$work/unknown-attribute"
run_case "unknown attribute" 1 "$work/unknown-attribute"
printf 'A,B\n\nA B\n' >"$work/no-arrow"
run_case "dependency without arrow" 1 "$work/no-arrow"
head -c 300000 /dev/zero | tr '\0' ',' >"$work/long-line"
run_case "line too long" 1 "$work/long-line"
run_case "missing input" 1 "$work/missing"

if [ "$runs" -lt 5 ]; then
  echo "FAIL: no fixtures or examples found"
  failures=$((failures + 1))
fi

# Many runs in one process: whatever a run leaves allocated shows as a leak.
runs=$((runs + 1))
if ! "${memcheck[@]}" build-b-valgrind/fuzz/corpus_replay fuzz/corpus 2>"$work/replay"; then
  echo "FAIL corpus replay under memcheck"
  grep -v '^corpus_replay: fuzz/corpus/' "$work/replay" || true
  failures=$((failures + 1))
fi

echo "valgrind: $runs runs, $failures failures"
[ "$failures" -eq 0 ]
