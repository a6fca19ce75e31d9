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
#     new chase must not be more than 10 % slower;
#   - the families where a fallback of the chase used to turn back into
#     passes (a chain closed into a cycle, a spent table budget, pairs of
#     shared columns): old and new, the floor (the same input without its
#     dependency lines), and what doubling costs beside the changed cells;
#   - every family beside its doubling: old and new (CPU seconds, user +
#     system, the least of several runs taken in turn, as the machine may be
#     shared), the floor, the growth of time and of the changed cells, the
#     peak memory of both;
#   - the same families with a limit forced (no table budget, no room for
#     pending equations) through lj-chase-stats, this build only.
# Both programs must give the same verdict on every input, or the script
# fails. Ratios, not absolute times, are the point: the machine may be shared.
#
# usage: bench/compare_chase.sh [--quick] [--families [--family NAME]...] OLD_BINARY [BUILD_DIR]
#   OLD_BINARY  lossless-join built (Release) from the commit to compare with
#   BUILD_DIR   a configured and built tree of this one (default: build)
#   --quick     tiny sizes and few runs: checks that everything runs
#   --families  only the table of every family beside its doubling
#   --family    only that family in it (may be repeated)
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
# shellcheck source=bench/families.sh
. "$root/bench/families.sh"
usage="usage: bench/compare_chase.sh [--quick] [--families [--family NAME]...] OLD_BINARY [BUILD_DIR]"
quick=0
families_only=0
only=()
while [ $# -gt 0 ]; do
  case $1 in
    --quick) quick=1 ;;
    --families) families_only=1 ;;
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
  [ -x "$program" ] || { echo "compare_chase.sh: $program is missing" >&2; exit 1; }
done
command -v hyperfine >/dev/null || { echo "compare_chase.sh: needs hyperfine" >&2; exit 1; }
[ -x /usr/bin/time ] || { echo "compare_chase.sh: needs GNU time (/usr/bin/time)" >&2; exit 1; }
command -v python3 >/dev/null || { echo "compare_chase.sh: needs python3" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# best RUNS PROGRAM INPUT: the least wall time of RUNS runs, in seconds.
best() {
  hyperfine -N --style none --runs "$1" --export-csv "$work/timing.csv" \
    "$2 $3 $work/report" >/dev/null 2>&1
  awk -F, 'NR == 2 { print $7 }' "$work/timing.csv"
}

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
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (b > 0) printf "%.1f", a / b; else printf "-" }'; }
ratio2() { awk -v a="$1" -v b="$2" 'BEGIN { if (b > 0) printf "%.2f", a / b; else printf "-" }'; }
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
if [ "$quick" = 1 ]; then
  fallbacks=("path 200 0 0" "cycle 200 0 0" "cycle2 200 0 0" "budget 50 200 6" "pairs 2000 8 0")
  fallbacks_doubled=("path 400 0 0" "cycle 400 0 0" "cycle2 400 0 0" "budget 100 200 6"
                     "pairs 2000 16 0")
  forced=("--table-bytes 0:budget 100 200 6:budget 200 200 6" "--queue 0:cycle 200 0 0:cycle 400 0 0")
  best_runs=1
  family_runs=1
else
  fallbacks=("path 2500 0 0" "cycle 2500 0 0" "cycle2 2500 0 0" "budget 400 2000 30"
             "budget 800 2000 30" "pairs 50000 30 0" "pairs 50000 60 0")
  fallbacks_doubled=("path 5000 0 0" "cycle 5000 0 0" "cycle2 5000 0 0" "budget 800 2000 30"
                     "budget 1600 2000 30" "pairs 50000 60 0" "pairs 50000 120 0")
  forced=("--table-bytes 0:budget 400 2000 30:budget 800 2000 30"
          "--table-bytes 0:budget 800 2000 30:budget 1600 2000 30"
          "--table-bytes 0:budget 1600 2000 30:budget 3200 2000 30"
          "--queue 0:cycle 2000 0 0:cycle 4000 0 0" "--queue 1000:cycle 2000 0 0:cycle 4000 0 0"
          "--queue 0:pairs 50000 30 0:pairs 50000 60 0")
  best_runs=3
  family_runs=5  # the table of every family: CPU times, which scatter more
fi
targets=("30" "30" "30" "30" "10")
# Every family once, beside its doubling (the size that grows is the one the
# family's cost follows), for the table of time, floor, growth and memory.
if [ "$quick" = 1 ]; then
  families=("chain 200 40 40|chain 400 40 40" "single 200 0 0|single 400 0 0"
            "shared 400 8 0|shared 400 16 0" "bigrhs 100 50 0|bigrhs 200 50 0")
else
  families=("${every_family[@]}")
fi
keep_families "${only[@]}"

# floor NAME: $work/NAME.floor.txt, the input without its dependency lines.
floor() { awk 'NF == 0 { exit } { print }' "$work/$1.txt" >"$work/$1.floor.txt"; }
# against_doubled PREFIX FAMILY "A B C" "A2 B2 C2": generates both sizes,
# times old and new (verdicts must agree), the floor and the doubled size
# with the new build; sets name, twice, o, n, f, n2 and shape.
# two_sizes PREFIX FAMILY "A B C" "A2 B2 C2": generates both sizes and the
# floor of the first; sets name and twice.
two_sizes() {
  local a b c a2 b2 c2
  read -r a b c <<<"$3"
  read -r a2 b2 c2 <<<"$4"
  name="$1_$2_${a}_${b}_$c"
  twice="$1_$2_${a2}_${b2}_$c2"
  input "$name" "$2" "$a" "$b" "$c"
  input "$twice" "$2" "$a2" "$b2" "$c2"
  floor "$name"
}
against_doubled() {
  local v_old
  two_sizes "$@"
  o=$(best "$best_runs" "$old" "$work/$name.txt")
  v_old=$(verdict "$work/report")
  n=$(best "$best_runs" "$new" "$work/$name.txt")
  [ "$v_old" = "$(verdict "$work/report")" ] || { echo "compare_chase.sh: verdicts differ on $name" >&2; exit 1; }
  f=$(best "$best_runs" "$new" "$work/$name.floor.txt")
  n2=$(best "$best_runs" "$new" "$work/$twice.txt")
  shape="$(field "$work/$name.stats" rows) x $(field "$work/$name.stats" cols)"
}
main_tables() {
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
  echo

  echo "| input | schemas x attributes | old | new | old / new | floor | doubled | new | time ratio | changed ratio |"
  echo "|---|---|---|---|---|---|---|---|---|---|"
  for k in "${!fallbacks[@]}"; do
    read -r family a b c <<<"${fallbacks[$k]}"
    read -r _ a2 b2 c2 <<<"${fallbacks_doubled[$k]}"
    against_doubled fall "$family" "$a $b $c" "$a2 $b2 $c2"
    echo "| ${fallbacks[$k]} | $shape | $(ms "$o") | $(ms "$n") | $(ratio2 "$o" "$n") | $(ms "$f") | ${fallbacks_doubled[$k]} | $(ms "$n2") | $(ratio2 "$n2" "$n")x | $(ratio2 "$(field "$work/$twice.stats" changed)" "$(field "$work/$name.stats" changed)")x |"
  done
  echo

}

# Every family: CPU seconds (user + system), the least of $family_runs runs,
# old and new taken in turn; the floor and the doubling with the new build;
# peak resident memory of both (the largest of the runs).
# cpu_of PROGRAM ARGUMENT...: the CPU seconds (user + system) of one run of
# PROGRAM, to the microsecond, as the kernel gives them to its parent
# (wait4); GNU time rounds them to 10 ms. Its peak memory is not read there:
# the child starts in the interpreter's memory, whose pages it counts.
cpu_of() {
  python3 -c '
import os, sys
quiet = [(os.POSIX_SPAWN_OPEN, fd, os.devnull, os.O_WRONLY, 0) for fd in (1, 2)]
pid = os.posix_spawn(sys.argv[1], sys.argv[1:], os.environ, file_actions=quiet)
_, _, use = os.wait4(pid, 0)
print("%.6f" % (use.ru_utime + use.ru_stime))
' "$@"
}
# cpu_runs RUNS PROGRAM INPUT: sets cpu (seconds, the least of RUNS runs) and
# rss (KiB, the peak of one more run, under GNU time) for PROGRAM.
cpu_runs() {
  local k t
  cpu=""
  for ((k = 0; k < $1; ++k)); do
    t=$(cpu_of "$2" "$3" "$work/report")
    cpu=$(awk -v a="${cpu:-$t}" -v b="$t" 'BEGIN { print (b < a ? b : a) }')
  done
  /usr/bin/time -o "$work/cpu" -f "%M" "$2" "$3" "$work/report" >/dev/null 2>&1 || true
  rss=$(cat "$work/cpu")
}
mb() { awk -v k="$1" 'BEGIN { printf "%.1f MB", k / 1024 }'; }
families_table() {
  local pair one two family k o_cpu n_cpu o_rss n_rss f2 changed changed2 growth
  echo "| input | schemas x attributes | old | new | old / new | floor | doubled | new | time ratio | changed ratio | peak old | peak new |"
  echo "|---|---|---|---|---|---|---|---|---|---|---|---|"
  for pair in "${families[@]}"; do
    one=${pair%|*}
    two=${pair#*|}
    two_sizes all "${one%% *}" "${one#* }" "${two#* }"
    o_cpu="" n_cpu="" o_rss=0 n_rss=0
    for ((k = 0; k < family_runs; ++k)); do
      cpu_runs 1 "$old" "$work/$name.txt"
      o_cpu=$(awk -v a="${o_cpu:-$cpu}" -v b="$cpu" 'BEGIN { print (b < a ? b : a) }')
      o_rss=$((rss > o_rss ? rss : o_rss))
      v_old=$(verdict "$work/report")
      cpu_runs 1 "$new" "$work/$name.txt"
      n_cpu=$(awk -v a="${n_cpu:-$cpu}" -v b="$cpu" 'BEGIN { print (b < a ? b : a) }')
      n_rss=$((rss > n_rss ? rss : n_rss))
      [ "$v_old" = "$(verdict "$work/report")" ] || { echo "compare_chase.sh: verdicts differ on $name" >&2; exit 1; }
    done
    cpu_runs "$family_runs" "$new" "$work/$name.floor.txt"
    f=$cpu
    cpu_runs "$family_runs" "$new" "$work/$twice.txt"
    f2=$cpu
    shape="$(field "$work/$name.stats" rows) x $(field "$work/$name.stats" cols)"
    changed=$(field "$work/$name.stats" changed)
    changed2=$(field "$work/$twice.stats" changed)
    growth=$([ "$changed" -gt 0 ] && echo "$(ratio2 "$changed2" "$changed")x" || echo "none change")
    echo "| $one | $shape | $(ms "$o_cpu") | $(ms "$n_cpu") | $(ratio2 "$o_cpu" "$n_cpu") | $(ms "$f") | $two | $(ms "$f2") | $(ratio2 "$f2" "$n_cpu")x | $growth | $(mb "$o_rss") | $(mb "$n_rss") |"
  done
  echo
}

forced_table() {
  # Forced limits: the chase alone (lj-chase-stats reads, chases and counts;
  # its floor is the same input without dependency lines).
  echo "| limit | input | time | floor | doubled | time | time ratio | changed ratio |"
  echo "|---|---|---|---|---|---|---|---|"
  for row in "${forced[@]}"; do
    IFS=: read -r options one two <<<"$row"
    two_sizes forced "${one%% *}" "${one#* }" "${two#* }"
    # shellcheck disable=SC2086 # the options are words
    t1=$(hyperfine -N --style none --runs "$best_runs" --export-csv "$work/timing.csv" \
      "$stats $options $work/$name.txt" >/dev/null 2>&1 && awk -F, 'NR == 2 { print $7 }' "$work/timing.csv")
    t0=$(hyperfine -N --style none --runs "$best_runs" --export-csv "$work/timing.csv" \
      "$stats $options $work/$name.floor.txt" >/dev/null 2>&1 && awk -F, 'NR == 2 { print $7 }' "$work/timing.csv")
    t2=$(hyperfine -N --style none --runs "$best_runs" --export-csv "$work/timing.csv" \
      "$stats $options $work/$twice.txt" >/dev/null 2>&1 && awk -F, 'NR == 2 { print $7 }' "$work/timing.csv")
    "$stats" $options "$work/$name.txt" >"$work/$name.forced"
    "$stats" $options "$work/$twice.txt" >"$work/$twice.forced"
    echo "| $options | $one | $(ms "$t1") | $(ms "$t0") | $two | $(ms "$t2") | $(ratio2 "$t2" "$t1")x | $(ratio2 "$(field "$work/$twice.forced" changed)" "$(field "$work/$name.forced" changed)")x |"
  done
}

if [ "$families_only" = 1 ]; then
  echo "Machine: $(nproc) CPUs, $(awk -F': ' '/model name/ { print $2; exit }' /proc/cpuinfo)"
  echo
  families_table
else
  main_tables
  families_table
  forced_table
fi
