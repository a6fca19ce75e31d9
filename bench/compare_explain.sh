#!/usr/bin/env bash
# Times --explain against the normal run of the same input, for this build
# and an earlier build of lossless-join, all in the same run, and prints a
# Markdown table: each program's normal run (input to report), its
# --explain (to /dev/null), the ratio of the two, and the earlier build's
# --explain time over this one's. Whether both builds print the same
# explanation is shown too ("same" or "differs": an earlier build may word a
# repair otherwise). The inputs are shown in full by --explain (at most 200
# rows and 60 columns), led by the repeated family at that limit: a ring of
# 60 rules, each written 128 times in a row, listed in reverse (59 passes).
# The mvdrandom inputs are lossy with multivalued dependencies: their
# repair's trials each may take a multivalued chase; a fifth number after
# a family's sizes is the generator's seed. The repaired decomposition of
# seed 28 of mvdrandom 30 24 5 has its all-distinguished row earlier at the
# fixpoint than where the chase first makes one, so its row number takes a
# second chase. mvd and mvdstop are the independent multivalued
# dependencies, lossy and lossless.
# Ratios, not absolute times, are the point: the machine may be shared.
#
# usage: bench/compare_explain.sh [--quick] OLD_BINARY [BUILD_DIR]
#   OLD_BINARY  lossless-join built (Release) from the commit to compare with
#   BUILD_DIR   a configured and built tree of this one (default: build)
#   --quick     small sizes and few runs: checks that everything runs
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
quick=0
if [ "${1:-}" = "--quick" ]; then
  quick=1
  shift
fi
[ $# -ge 1 ] || { echo "usage: bench/compare_explain.sh [--quick] OLD_BINARY [BUILD_DIR]" >&2; exit 2; }
old=$1
build=$(cd "${2:-$root/build}" && pwd)
new=$build/lossless-join
generate=$build/bench/lj-generate
for program in "$old" "$new" "$generate"; do
  [ -x "$program" ] || { echo "compare_explain.sh: $program is missing" >&2; exit 1; }
done
command -v hyperfine >/dev/null || { echo "compare_explain.sh: needs hyperfine" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# median RUNS COMMAND...: the median wall time of RUNS runs, in seconds.
median() {
  local runs=$1
  shift
  hyperfine -N --style none --warmup 1 --runs "$runs" --export-csv "$work/timing.csv" \
    "$*" >/dev/null 2>&1
  awk -F, 'NR == 2 { print $4 }' "$work/timing.csv"
}

ms() { awk -v s="$1" 'BEGIN { printf(s < 1 ? "%.1f ms" : "%.2f s", s < 1 ? s * 1000 : s) }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }

# FAMILY SCHEMAS ATTRIBUTES DEPENDENCIES, or an example's path.
if [ "$quick" = 1 ]; then
  inputs=("repeated 20 6 8" "repeatedgaps 20 8 8" "mvdrandom 12 8 2" "examples/textbook.txt")
  runs=3 old_runs=1
else
  inputs=("repeated 200 60 128" "repeatedgaps 200 60 128" "repeated 200 60 32"
          "repeated 100 30 128" "chain 200 60 60" "random 200 60 200" "copies 200 60 60"
          "mvdrandom 30 20 4" "mvdrandom 30 20 5" "mvdrandom 30 24 5" "mvdrandom 30 24 5 3"
          "mvdrandom 30 24 5 7" "mvdrandom 30 24 5 28" "mvdrandom 40 30 6" "mvd 0 0 8" "mvdstop 0 0 8"
          "examples/textbook.txt" "examples/course_teacher_book.txt")
  runs=15 old_runs=3
fi

echo "Machine: $(nproc) CPUs, $(awk -F': ' '/model name/ { print $2; exit }' /proc/cpuinfo)"
echo "Timer: $(hyperfine --version), median of $runs runs (old --explain: $old_runs)"
echo
echo "| input | size | passes | new run | new --explain | new ratio | old run | old --explain | old ratio | old / new --explain | text |"
echo "|---|---|---|---|---|---|---|---|---|---|---|"
for request in "${inputs[@]}"; do
  read -r family a b c seed <<<"$request"
  if [ -z "${a:-}" ]; then
    cp "$root/$family" "$work/input.txt"
  else
    "$generate" "$family" "$a" "$b" "$c" ${seed:+"$seed"} >"$work/input.txt"
  fi
  "$new" --explain "$work/input.txt" >"$work/new.txt"
  "$old" --explain "$work/input.txt" >"$work/old.txt"
  same=$(cmp -s "$work/new.txt" "$work/old.txt" && echo same || echo differs)
  passes=$(awk '/^Passes: / { print $2 }' "$work/new.txt")
  size="$(awk 'NF == 0 { exit } { n++ } END { print n + 0 }' "$work/input.txt") rows, $(wc -l <"$work/input.txt") lines"
  new_run=$(median "$runs" "$new" "$work/input.txt" "$work/report")
  new_explain=$(median "$runs" "$new" --explain "$work/input.txt")
  old_run=$(median "$runs" "$old" "$work/input.txt" "$work/report")
  old_explain=$(median "$old_runs" "$old" --explain "$work/input.txt")
  echo "| $request | $size | $passes | $(ms "$new_run") | $(ms "$new_explain") | $(ratio "$new_explain" "$new_run") | $(ms "$old_run") | $(ms "$old_explain") | $(ratio "$old_explain" "$old_run") | $(ratio "$old_explain" "$new_explain") | $same |"
done
