#!/usr/bin/env bash
# The second tree, build-asan: the whole project with AddressSanitizer and
# UndefinedBehaviorSanitizer, assertions on, and the whole test suite run
# there. Every sanitizer report is fatal: the process aborts, so the test
# that ran it (or the binary it ran) fails, and so does this stage.
set -euo pipefail
cd "$(dirname "$0")/../.."

sanitize="-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer"
# RelWithDebInfo's flags without -DNDEBUG: the assertions stay on.
cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DLOSSLESS_JOIN_BENCH=OFF \
  -DLOSSLESS_JOIN_BROWSER_TEST=OFF \
  -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g" \
  -DCMAKE_CXX_FLAGS="$sanitize" \
  -DCMAKE_EXE_LINKER_FLAGS="$sanitize"
cmake --build build-asan -j"$(nproc)"

export ASAN_OPTIONS=halt_on_error=1:abort_on_error=1:detect_leaks=1:strict_string_checks=1:detect_stack_use_after_return=1:check_initialization_order=1:strict_init_order=1
export UBSAN_OPTIONS=halt_on_error=1:abort_on_error=1:print_stacktrace=1
ctest --test-dir build-asan --output-on-failure -j"$(nproc)"
