#!/usr/bin/env bash
# Times `lossless-join --explain` and `--explain --json` of this build and of
# an earlier one on the same generated inputs, in the same run, and prints a
# Markdown table: for each input and each build the text's time, the JSON
# document's time and their ratio (the document should cost no more than
# the text, within 10 %), and whether the two builds print the same
# document. The inputs sit at the display limit (200 rows, 60 columns:
# every tableau and step is shown; `repeated` writes each of its 60 rules
# 128 times) and past it (only the final tableau, cut). Times are the least wall time of the runs and the mean user +
# system time; ratios, not absolute times, are the point. On a loaded
# machine the instructions executed by this build (callgrind, when valgrind
# is there and not --quick) are the steadier measure.
#
# usage: bench/explain_speed.sh [--quick] OLD_BINARY [BUILD_DIR]
#   OLD_BINARY  lossless-join built (Release) from the commit to compare with
#   BUILD_DIR   a configured and built tree of this one (default: build)
#   --quick     few runs: checks that everything runs
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
runs=10
if [ "${1:-}" = "--quick" ]; then
  runs=2
  shift
fi
[ $# -ge 1 ] || { echo "usage: bench/explain_speed.sh [--quick] OLD_BINARY [BUILD_DIR]" >&2; exit 2; }
old=$1
build=$(cd "${2:-$root/build}" && pwd)
new=$build/lossless-join
generate=$build/bench/lj-generate
for program in "$old" "$new" "$generate"; do
  [ -x "$program" ] || { echo "explain_speed.sh: $program is missing" >&2; exit 1; }
done
command -v hyperfine >/dev/null || { echo "explain_speed.sh: needs hyperfine" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# times PROGRAM ARGS...: "LEAST_MS CPU_MS" over $runs runs.
times() {
  hyperfine -N --style none --warmup 2 --runs "$runs" --export-csv "$work/timing.csv" \
    "$*" >/dev/null 2>&1
  awk -F, 'NR == 2 { printf "%.1f %.1f\n", $7 * 1000, ($5 + $6) * 1000 }' "$work/timing.csv"
}

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }

# instructions PROGRAM ARGS...: millions of instructions executed, or "-".
instructions() {
  if [ "$runs" -lt 10 ] || [ "$1" != "$new" ] || ! command -v valgrind >/dev/null; then
    echo "-"
    return
  fi
  valgrind --tool=callgrind --callgrind-out-file="$work/callgrind.out" "$@" >/dev/null 2>&1
  awk '/^summary:/ { printf "%.1f\n", $2 / 1e6 }' "$work/callgrind.out"
}

echo "Machine: $(nproc) CPUs, load $(cut -d' ' -f1-3 /proc/loadavg); $runs runs each"
echo
echo "| input (schemas x attributes x deps) | build | text: least / CPU | JSON: least / CPU | JSON / text (least) | JSON / text (CPU) | instructions text / JSON (M) | same document |"
echo "|---|---|---|---|---|---|---|---|"
for size in "chain 200 60 60" "random 200 60 300" "repeated 200 60 128" "random 201 60 60" \
  "random 1000 300 300"; do
  read -r family schemas attributes deps <<<"$size"
  input=$work/$family-$schemas-$attributes-$deps.txt
  "$generate" "$family" "$schemas" "$attributes" "$deps" >"$input"
  "$old" --explain --json "$input" >"$work/old.json"
  "$new" --explain --json "$input" >"$work/new.json"
  same=$(cmp -s "$work/old.json" "$work/new.json" && echo yes || echo no)
  for build_name in old new; do
    program=$old
    [ "$build_name" = new ] && program=$new
    read -r text_least text_cpu <<<"$(times "$program" --explain "$input")"
    read -r json_least json_cpu <<<"$(times "$program" --explain --json "$input")"
    text_ir=$(instructions "$program" --explain "$input")
    json_ir=$(instructions "$program" --explain --json "$input")
    echo "| $family $schemas x $attributes x $deps | $build_name | $text_least / $text_cpu ms | $json_least / $json_cpu ms | $(ratio "$json_least" "$text_least") | $(ratio "$json_cpu" "$text_cpu") | $text_ir / $json_ir | $same |"
  done
done
