#!/usr/bin/env bash
# Counts the instructions the whole lossless-join process executes
# (callgrind: reading, chasing, writing the report) on every family beside
# its doubling, for this build and an earlier one, and prints a Markdown
# table: old and new, old / new (above 1 is faster), the doubled size with
# the new build and its growth beside the growth of the changed cells
# (lj-chase-stats counts them). A count does not move with the machine's
# load, where wall and CPU times on a shared machine do. Both builds must
# write the same report, or the script fails.
#
# usage: bench/count_instructions.sh [--jobs N] [--family NAME]... OLD_BINARY [BUILD_DIR]
#   OLD_BINARY  lossless-join built (Release) from the commit to compare with
#   BUILD_DIR   a configured and built tree of this one (default: build)
#   --jobs      callgrind runs at once (default 2)
#   --family    only that family (may be repeated)
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
# shellcheck source=bench/families.sh
. "$root/bench/families.sh"
usage="usage: bench/count_instructions.sh [--jobs N] [--family NAME]... OLD_BINARY [BUILD_DIR]"
jobs=2
only=()
while [ $# -gt 0 ]; do
  case $1 in
    --jobs) [ $# -ge 2 ] || { echo "$usage" >&2; exit 2; }; jobs=$2; shift ;;
    --family) [ $# -ge 2 ] || { echo "$usage" >&2; exit 2; }; only+=("$2"); shift ;;
    *) break ;;
  esac
  shift
done
[ $# -ge 1 ] || { echo "$usage" >&2; exit 2; }
old=$1
build=$(cd "${2:-$root/build}" && pwd)
new=$build/lossless-join
generate=$build/bench/lj-generate
stats=$build/bench/lj-chase-stats
for program in "$old" "$new" "$generate" "$stats"; do
  [ -x "$program" ] || { echo "count_instructions.sh: $program is missing" >&2; exit 1; }
done
command -v valgrind >/dev/null || { echo "count_instructions.sh: needs valgrind" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The families of compare_chase.sh's table, but for the two sizes that
# callgrind would take hours over (20 s of CPU each for the doubled size).
families=()
for pair in "${every_family[@]}"; do
  case $pair in "shared 10000 203 0|"* | "pairs 20000 120 0|"*) continue ;; esac
  families+=("$pair")
done
keep_families "${only[@]}"

# count TAG PROGRAM INPUT: writes the instructions of one run to $work/TAG.ir
# and its report to $work/TAG.report.
count() {
  valgrind --tool=callgrind --callgrind-out-file=/dev/null "$2" "$3" "$work/$1.report" \
    2>"$work/$1.log" >/dev/null || true
  awk '/Collected :/ { print $NF }' "$work/$1.log" >"$work/$1.ir"
}

# Inputs and stats first, then every callgrind run, $jobs at a time.
runs=()
for pair in "${families[@]}"; do
  for size in "${pair%|*}" "${pair#*|}"; do
    read -r family a b c <<<"$size"
    tag="${family}_${a}_${b}_$c"
    "$generate" "$family" "$a" "$b" "$c" >"$work/$tag.txt"
    "$stats" "$work/$tag.txt" >"$work/$tag.stats"
  done
  read -r family a b c <<<"${pair%|*}"
  one="${family}_${a}_${b}_$c"
  read -r family a b c <<<"${pair#*|}"
  two="${family}_${a}_${b}_$c"
  runs+=("old_$one $old $work/$one.txt" "new_$one $new $work/$one.txt"
         "new_$two $new $work/$two.txt")
done
for run in "${runs[@]}"; do
  while [ "$(jobs -rp | wc -l)" -ge "$jobs" ]; do wait -n; done
  # shellcheck disable=SC2086 # the run is three words
  count $run &
done
wait

field() { tr ' ' '\n' <"$1" | awk -F= -v k="$2" '$1 == k { print $2 }'; }
mega() { awk -v n="$1" 'BEGIN { printf "%.1fM", n / 1e6 }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (b > 0) printf "%.2f", a / b; else printf "-" }'; }

echo "| input | old | new | old / new | doubled | new | growth | changed cells grow |"
echo "|---|---|---|---|---|---|---|---|"
for pair in "${families[@]}"; do
  read -r family a b c <<<"${pair%|*}"
  one="${family}_${a}_${b}_$c"
  read -r family a b c <<<"${pair#*|}"
  two="${family}_${a}_${b}_$c"
  cmp -s "$work/old_$one.report" "$work/new_$one.report" ||
    { echo "count_instructions.sh: the reports differ on ${pair%|*}" >&2; exit 1; }
  o=$(cat "$work/old_$one.ir")
  n=$(cat "$work/new_$one.ir")
  n2=$(cat "$work/new_$two.ir")
  c1=$(field "$work/$one.stats" changed)
  c2=$(field "$work/$two.stats" changed)
  grow=$([ "$c1" -gt 0 ] && echo "$(ratio "$c2" "$c1")x" || echo "none change")
  echo "| ${pair%|*} | $(mega "$o") | $(mega "$n") | $(ratio "$o" "$n") | ${pair#*|} | $(mega "$n2") | $(ratio "$n2" "$n")x | $grow |"
done
