#!/usr/bin/env bash
# One valgrind memcheck over the corpus replay of the main tree: every seed
# of fuzz/corpus, every input of tests/fixtures and every example, each a
# whole run (read, decide, write, or refuse) checked against the fuzz
# target's model, all in one process. Fails on any memcheck error and on any
# definite or indirect leak: whatever a run leaves allocated shows as one.
set -euo pipefail
cd "$(dirname "$0")/../.."

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
status=0
valgrind --tool=memcheck -q --error-exitcode=99 --leak-check=full \
  --show-leak-kinds=definite,indirect --errors-for-leak-kinds=definite,indirect \
  --track-origins=yes build/fuzz/corpus_replay fuzz/corpus tests/fixtures examples \
  2>"$work/replay" || status=$?
grep -v '^corpus_replay: [^ ]*$' "$work/replay" || true
if [ "$status" -ne 0 ]; then
  echo "valgrind: the corpus replay failed with status $status"
  exit 1
fi
echo "valgrind: no errors, no leaks"
