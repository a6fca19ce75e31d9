#!/usr/bin/env bash
# Times the whole lossless-join process on generated inputs and prints the
# results as Markdown tables: wall time (hyperfine, or a date loop when it is
# missing), peak resident memory (/usr/bin/time), the speed-up over the same
# tool deciding with the pairwise chase (lj-pairwise), the cost of doubling
# the schemas, and the textbook input against a program that only copies the
# file (lj-copy).
#
# usage: bench/time_binary.sh [--quick] [BUILD_DIR]
#   BUILD_DIR  a configured and built tree (default: build)
#   --quick    tiny sizes and few runs: checks that everything runs
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
quick=0
if [ "${1:-}" = "--quick" ]; then
  quick=1
  shift
fi
build=$(cd "${1:-$root/build}" && pwd)
tool=$build/lossless-join
pairwise=$build/bench/lj-pairwise
generate=$build/bench/lj-generate
copy=$build/bench/lj-copy
for program in "$tool" "$pairwise" "$generate" "$copy"; do
  [ -x "$program" ] || { echo "time_binary.sh: $program is missing; build $build first" >&2; exit 1; }
done

# hyperfine and GNU time (Debian's packages hyperfine and time, which
# .ci/run installs) are used when present; without them the times come from
# a date loop and the memory column is empty.

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Prints the median wall time of RUNS runs of the command (the mean with the
# date loop), in seconds.
median_seconds() {
  local runs=$1 warmup=$2
  shift 2
  if command -v hyperfine >/dev/null; then
    hyperfine -N --style none --warmup "$warmup" --runs "$runs" \
      --export-csv "$work/timing.csv" "$*" >/dev/null 2>&1
    awk -F, 'NR == 2 { print $4 }' "$work/timing.csv"
  else
    local k start end
    for ((k = 0; k < warmup; k++)); do "$@" >/dev/null; done
    start=$(date +%s%N)
    for ((k = 0; k < runs; k++)); do "$@" >/dev/null; done
    end=$(date +%s%N)
    awk -v ns=$((end - start)) -v n="$runs" 'BEGIN { printf "%.6f\n", ns / n / 1e9 }'
  fi
}

# Prints the peak resident memory of one run, in KiB, or "-" without GNU time.
peak_kib() {
  if [ -x /usr/bin/time ]; then
    /usr/bin/time -v "$@" 2>&1 >/dev/null | awk -F': ' '/Maximum resident set size/ { print $2 }'
  else
    echo "-"
  fi
}

ms() { awk -v s="$1" 'BEGIN { printf "%.2f", s * 1000 }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }

# input NAME FAMILY SCHEMAS ATTRIBUTES DEPENDENCIES: writes $work/NAME.txt.
input() {
  "$generate" "$2" "$3" "$4" "$5" >"$work/$1.txt"
}

if [ "$quick" = 1 ]; then
  runs=3
  big=(chain 100 20 20)
  sizes=("chain 100 20 20" "chain 200 20 20" "random 200 20 20" "random 400 20 20"
         "nodeps 400 20 20")
  doublings=("chain 100 20 20|chain 200 20 20" "random 200 20 20|random 400 20 20")
else
  runs=20
  big=(chain 1000 200 200)
  sizes=("chain 1000 200 200" "chain 2000 200 200" "chain 1000 300 300" "chain 2000 300 300"
         "chain 4000 300 300" "random 1000 300 300" "random 2000 300 300"
         "random 4000 300 300" "nodeps 4000 300 300")
  doublings=("chain 1000 200 200|chain 2000 200 200" "chain 1000 300 300|chain 2000 300 300"
             "chain 2000 300 300|chain 4000 300 300" "random 1000 300 300|random 2000 300 300"
             "random 2000 300 300|random 4000 300 300")
fi

echo "Machine: $(nproc) CPUs, $(awk -F': ' '/model name/ { print $2; exit }' /proc/cpuinfo)"
echo "Timer: $(command -v hyperfine >/dev/null && hyperfine --version || echo 'date loop'), $runs runs"
echo

declare -A took
echo "| input (schemas x attributes x deps) | verdict | median time | peak RSS | three tableaux + 8 MiB |"
echo "|---|---|---|---|---|"
for size in "${sizes[@]}"; do
  read -r family schemas attributes deps <<<"$size"
  name="${family}_${schemas}_${attributes}_${deps}"
  input "$name" "$family" "$schemas" "$attributes" "$deps"
  took[$size]=$(median_seconds "$runs" 2 "$tool" "$work/$name.txt" "$work/report")
  peak=$(peak_kib "$tool" "$work/$name.txt" "$work/report")
  if tail -n 1 "$work/report" | grep -q '^nem '; then
    verdict="not lossless"
  else
    verdict="lossless"
  fi
  limit=$(( (3 * schemas * attributes * 4 + 8 * 1048576) / 1024 ))
  echo "| $family $schemas x $attributes x $deps | $verdict | $(ms "${took[$size]}") ms | $peak KiB | $limit KiB |"
done
echo

echo "| doubling the schemas | time before | time after | ratio |"
echo "|---|---|---|---|"
for pair in "${doublings[@]}"; do
  before=${pair%|*}
  after=${pair#*|}
  echo "| $before -> $after | $(ms "${took[$before]}") ms | $(ms "${took[$after]}") ms | $(ratio "${took[$after]}" "${took[$before]}")x |"
done
echo

read -r family schemas attributes deps <<<"${big[*]}"
input big "$family" "$schemas" "$attributes" "$deps"
fast=$(median_seconds "$runs" 2 "$tool" "$work/big.txt" "$work/report")
slow=$(median_seconds "$([ "$quick" = 1 ] && echo 3 || echo 2)" 0 "$pairwise" "$work/big.txt" "$work/report.pairwise")
cmp -s "$work/report" "$work/report.pairwise" || { echo "time_binary.sh: the two reports differ" >&2; exit 1; }
echo "| whole process, ${big[*]} | lossless-join | lj-pairwise (pairwise chase) | speed-up |"
echo "|---|---|---|---|"
echo "| median time | $(ms "$fast") ms | $(ms "$slow") ms | $(ratio "$slow" "$fast")x |"
echo

textbook=$root/examples/textbook.txt
tool_time=$(median_seconds $((runs * 10)) 10 "$tool" "$textbook" "$work/report")
copy_time=$(median_seconds $((runs * 10)) 10 "$copy" "$textbook" "$work/copy")
echo "| textbook input (5 schemas, 5 dependencies) | lossless-join | lj-copy (copies the file) | ratio |"
echo "|---|---|---|---|"
echo "| median time | $(ms "$tool_time") ms | $(ms "$copy_time") ms | $(ratio "$tool_time" "$copy_time")x |"
