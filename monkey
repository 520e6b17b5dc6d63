#!/usr/bin/env bash
# Random input ("monkey") over every page of the program built with
# AddressSanitizer and UndefinedBehaviorSanitizer, while it plays a session
# of test plug-ins on a JACK dummy server and autosaves every 3 seconds.
#
#   ./monkey                # ten minutes, a seed from the clock
#   ./monkey 3600 4242      # an hour, seed 4242 (a seed reproduces a run)
#
# The program is built in build-asan (only the program; the test plug-ins and
# the driver come from the ordinary build in build). The driver is the
# MonkeyRun test of brenvik_tests: it fails on any sanitizer report, crash,
# message-thread stall over 500 ms or autosaved session that does not
# restore, and prints the seed and the last hundred actions. Figures of the
# run go to build-asan/monkey-report.txt.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/scripts/common.sh"

seconds="${1:-600}"
seed="${2:-}"
ASAN_BUILD="$BRENVIK_ROOT/build-asan"

ensure_packages "${BRENVIK_BUILD_PACKAGES[@]}" "${BRENVIK_RUN_PACKAGES[@]}" "${BRENVIK_TEST_PACKAGES[@]}"
say "building the driver and the test plug-ins in $BRENVIK_BUILD"
build_brenvik Release brenvik_tests

say "building the program with AddressSanitizer and UBSan in $ASAN_BUILD"
cmake -S "$BRENVIK_ROOT" -B "$ASAN_BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  "-DCMAKE_C_FLAGS_RELWITHDEBINFO=-O1 -g1 -DNDEBUG" "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O1 -g1 -DNDEBUG" \
  -DBRENVIK_ASAN=ON -DBRENVIK_BUILD_TESTS=OFF -DBRENVIK_BUILD_BENCH=OFF >/dev/null
cmake --build "$ASAN_BUILD" -j "${BRENVIK_JOBS:-2}" --target Brenvik

# Every report is written where the driver reads it; UBSan goes on after a
# report so one run shows them all; its suppressions, each with its reason,
# are in tests/ubsan.supp. Leaks inside system libraries the program
# does not own are listed, each with its reason, in tests/lsan.supp.
export ASAN_OPTIONS="abort_on_error=0:detect_stack_use_after_return=0:strict_init_order=1:handle_segv=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=0:suppressions=$BRENVIK_ROOT/tests/ubsan.supp"
export LSAN_OPTIONS="suppressions=$BRENVIK_ROOT/tests/lsan.supp:print_suppressions=0"
export BRENVIK_SANITIZED=1
export BRENVIK_MONKEY_APP="$ASAN_BUILD/Brenvik"
export BRENVIK_MONKEY_SECONDS="$seconds"
export BRENVIK_MONKEY_REPORT="$ASAN_BUILD/monkey-report.txt"
[ -n "$seed" ] && export BRENVIK_MONKEY_SEED="$seed"

"$BRENVIK_BUILD/tests/brenvik_tests" --gtest_filter='MonkeyRun.*'
