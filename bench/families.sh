# shellcheck shell=bash
# The table of every family beside its doubling, shared by compare_chase.sh
# and count_instructions.sh, and the filter their --family options apply to
# it. Each entry is "FAMILY SCHEMAS ATTRIBUTES
# DEPENDENCIES|the doubled size", the size that grows being the one the
# family's cost follows. Sourced, not run.
# shellcheck disable=SC2034 # used by the scripts that source it
every_family=(
  "chain 2000 300 300|chain 4000 300 300" "random 2000 300 300|random 4000 300 300"
  "nodeps 2000 300 300|nodeps 4000 300 300" "sparse 4000 20 20000|sparse 8000 20 20000"
  "copies 20000 100 100|copies 40000 100 100" "hub 2000 1000 1000|hub 4000 1000 1000"
  "edges 2000 0 0|edges 4000 0 0" "ring 2000 0 0|ring 4000 0 0"
  "window 1000 0 0|window 2000 0 0" "payload 400 1000 0|payload 800 1000 0"
  "blocks 50 20000 0|blocks 50 40000 0" "path 2500 0 0|path 5000 0 0"
  "cycle 2500 0 0|cycle 5000 0 0" "cycle2 2500 0 0|cycle2 5000 0 0"
  "budget 400 2000 30|budget 800 2000 30" "pairs 50000 30 0|pairs 50000 60 0"
  "single 4000 0 0|single 8000 0 0" "shared 10000 50 0|shared 10000 100 0"
  "shared 10000 203 0|shared 10000 406 0" "pairs 20000 120 0|pairs 20000 240 0"
  "bigrhs 1000 100 0|bigrhs 2000 100 0"
)

# keep_families NAME...: keeps in the array `families` only the entries of
# the families named, in their order there; with no NAME, keeps them all.
keep_families() {
  [ $# -gt 0 ] || return 0
  local kept=() pair name
  for pair in "${families[@]}"; do
    for name in "$@"; do [ "${pair%% *}" = "$name" ] && kept+=("$pair"); done
  done
  families=("${kept[@]}")
}
