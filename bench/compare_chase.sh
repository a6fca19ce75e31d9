#!/usr/bin/env bash
# Times the whole lossless-join process against an earlier build of it on
# the same generated inputs, in the same run, and prints Markdown tables:
#   - speed-up on the families where the chase used to take passes times
#     dependencies, with its target;
#   - what doubling each of those families costs, beside how much the cells
#     that change grow (lj-chase-stats counts them);
#   - the ratio on inputs that the old chase handled well (chains, random
#     dependencies, the textbook input, whole columns rewritten at once,
#     very tall tableaux, a cycle that no order of sweeps avoids), where the
#     new chase must not be more than 10 % slower.
# Both programs must give the same verdict on every input, or the script
# fails. Ratios, not absolute times, are the point: the machine may be shared.
#
# usage: bench/compare_chase.sh [--quick] OLD_BINARY [BUILD_DIR]
#   OLD_BINARY  lossless-join built (Release) from the commit to compare with
#   BUILD_DIR   a configured and built tree of this one (default: build)
#   --quick     tiny sizes and few runs: checks that everything runs
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
quick=0
if [ "${1:-}" = "--quick" ]; then
  quick=1
  shift
fi
[ $# -ge 1 ] || { echo "usage: bench/compare_chase.sh [--quick] OLD_BINARY [BUILD_DIR]" >&2; exit 2; }
old=$1
build=$(cd "${2:-$root/build}" && pwd)
new=$build/lossless-join
generate=$build/bench/lj-generate
stats=$build/bench/lj-chase-stats
for program in "$old" "$new" "$generate" "$stats"; do
  [ -x "$program" ] || { echo "compare_chase.sh: $program is missing" >&2; exit 1; }
done
command -v hyperfine >/dev/null || { echo "compare_chase.sh: needs hyperfine" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# median RUNS WARMUP PROGRAM INPUT: the median wall time in seconds.
median() {
  hyperfine -N --style none --warmup "$2" --runs "$1" --export-csv "$work/timing.csv" \
    "$3 $4 $work/report" >/dev/null 2>&1
  awk -F, 'NR == 2 { print $4 }' "$work/timing.csv"
}

# The verdict a report ends with: "not" or "lossless".
verdict() {
  if tail -n 1 "$1" | grep -q '^nem '; then echo not; else echo lossless; fi
}

ms() { awk -v s="$1" 'BEGIN { printf(s < 1 ? "%.1f ms" : "%.2f s", s < 1 ? s * 1000 : s) }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.1f", a / b }'; }
ratio2() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
field() { tr ' ' '\n' <"$1" | awk -F= -v k="$2" '$1 == k { print $2 }'; }

# input NAME FAMILY SCHEMAS ATTRIBUTES DEPENDENCIES: writes $work/NAME.txt and
# $work/NAME.stats.
input() {
  "$generate" "$2" "$3" "$4" "$5" >"$work/$1.txt"
  "$stats" "$work/$1.txt" >"$work/$1.stats"
}

# compare NAME OLD_RUNS NEW_RUNS: times both programs on $work/NAME.txt,
# checks their verdicts agree, sets old_s and new_s.
compare() {
  old_s=$(median "$2" "$([ "$2" -ge 5 ] && echo 2 || echo 0)" "$old" "$work/$1.txt")
  local v_old
  v_old=$(verdict "$work/report")
  new_s=$(median "$3" 2 "$new" "$work/$1.txt")
  local v_new
  v_new=$(verdict "$work/report")
  [ "$v_old" = "$v_new" ] || { echo "compare_chase.sh: verdicts differ on $1" >&2; exit 1; }
}

if [ "$quick" = 1 ]; then
  old_runs=(1 1 1 1 1) new_runs=3 even_runs=3
  speedups=("window 100 0 0" "payload 40 100 0" "blocks 10 2000 0" "edges 200 0 0"
            "sparse 400 20 2000")
  doubled=("window 200 0 0" "payload 80 100 0" "blocks 10 4000 0" "edges 400 0 0"
           "sparse 800 20 2000")
  evens=("chain 1000 200 200" "random 400 30 30" "copies 2000 50 50" "hub 400 100 100"
         "ring 200 0 0" "random 4000 20 20")
else
  old_runs=(3 3 7 9 15) new_runs=15 even_runs=21
  speedups=("window 1000 0 0" "payload 400 1000 0" "blocks 50 20000 0" "edges 2000 0 0"
            "sparse 4000 20 20000")
  doubled=("window 2000 0 0" "payload 800 1000 0" "blocks 50 40000 0" "edges 4000 0 0"
           "sparse 8000 20 20000")
  evens=("chain 1000 200 200" "chain 2000 300 300" "chain 4000 300 300" "random 4000 300 300"
         "nodeps 4000 300 300" "copies 20000 100 100" "copies 100000 20 40"
         "hub 4000 1000 1000" "ring 2000 0 0" "random 400000 20 20" "random 400000 20 60")
fi
targets=("30" "30" "30" "30" "10")

echo "Machine: $(nproc) CPUs, $(awk -F': ' '/model name/ { print $2; exit }' /proc/cpuinfo)"
echo "Timer: $(hyperfine --version), median of $new_runs runs (old program: ${old_runs[*]} on the"
echo "speed-up rows, $even_runs on the others)"
echo

declare -A new_time
echo "| input | schemas x attributes | old | new | speed-up | target |"
echo "|---|---|---|---|---|---|"
for k in "${!speedups[@]}"; do
  read -r family a b c <<<"${speedups[$k]}"
  name="${family}_$a"
  input "$name" "$family" "$a" "$b" "$c"
  compare "$name" "${old_runs[$k]}" "$new_runs"
  new_time[$name]=$new_s
  shape="$(field "$work/$name.stats" rows) x $(field "$work/$name.stats" cols)"
  echo "| $family ${speedups[$k]#* } | $shape | $(ms "$old_s") | $(ms "$new_s") | $(ratio "$old_s" "$new_s")x | >= ${targets[$k]}x |"
done
echo

echo "| doubling | new before | new after | time ratio | changed cells before | after | ratio |"
echo "|---|---|---|---|---|---|---|"
for k in "${!speedups[@]}"; do
  read -r family a b c <<<"${speedups[$k]}"
  read -r _ a2 b2 c2 <<<"${doubled[$k]}"
  before="${family}_$a"
  after="${family}_${a2}_$b2"
  input "$after" "$family" "$a2" "$b2" "$c2"
  after_s=$(median "$new_runs" 2 "$new" "$work/$after.txt")
  c_before=$(field "$work/$before.stats" changed)
  c_after=$(field "$work/$after.stats" changed)
  echo "| ${speedups[$k]} -> ${doubled[$k]} | $(ms "${new_time[$before]}") | $(ms "$after_s") | $(ratio2 "$after_s" "${new_time[$before]}")x | $c_before | $c_after | $(ratio2 "$c_after" "$c_before")x |"
done
echo

echo "| input | schemas x attributes | changed cells | old | new | old / new | target |"
echo "|---|---|---|---|---|---|---|"
for size in "${evens[@]}"; do
  read -r family a b c <<<"$size"
  name="even_${family}_${a}_${b}_$c"
  input "$name" "$family" "$a" "$b" "$c"
  compare "$name" "$even_runs" "$even_runs"
  shape="$(field "$work/$name.stats" rows) x $(field "$work/$name.stats" cols)"
  echo "| $size | $shape | $(field "$work/$name.stats" changed) | $(ms "$old_s") | $(ms "$new_s") | $(ratio2 "$old_s" "$new_s") | >= 0.91 |"
done
cp "$root/examples/textbook.txt" "$work/textbook.txt"
compare textbook $((even_runs * 5)) $((even_runs * 5))
echo "| examples/textbook.txt | 5 x 5 | - | $(ms "$old_s") | $(ms "$new_s") | $(ratio2 "$old_s" "$new_s") | >= 0.91 |"
