#!/usr/bin/env bash
# Checks the formatting (scripts/check-format.sh), builds everything and
# runs the whole test suite: unit tests (one process
# per test, then all in one process), end-to-end
# tests through kivhost (under a virtual display, including the real-time
# checks and the host validation suite), a short benchmark pass, the
# sanitizer builds (scripts/sanitizers.sh) and the bounded fuzzing pass
# (fuzz/run-fuzzers.sh).
#
#   KIV_FULL_CHECKS=0   leave out the sanitizer builds and the fuzzing pass
#   KIV_FUZZ_SECONDS    time per fuzz target (default 60)
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT="$PWD"
BUILD_DIR="${BUILD_DIR:-build}"
# The cache is fixed before HOME moves, so the later builds share it.
source scripts/ccache-env.sh
# Every tracked C++ source is formatted as .clang-format says.
scripts/check-format.sh
scripts/build.sh
# Tests never see the real home folder.
export HOME="$(mktemp -d /tmp/kiv-home-XXXXXX)"
(
    cd "$BUILD_DIR"
    xvfb-run -a -s "-screen 0 1920x1080x24" ctest --output-on-failure -j"$(nproc)" --timeout 900
    # The unit tests once more as one process: no test may leave anything
    # (a posted message box, a thread, a setting) that changes the next.
    xvfb-run -a -s "-screen 0 1920x1080x24" tests/kiv_tests --gtest_brief=1
    echo "unit tests as one process: ok"
    if [ -x bench/kiv_bench ]; then
        bench/kiv_bench --benchmark_min_time=0.01 > bench-smoke.txt
        echo "benchmark smoke pass: ok"
    fi
)
if [ "${KIV_FULL_CHECKS:-1}" = "1" ]; then
    RELEASE_BUILD_DIR="$BUILD_DIR" "$ROOT/scripts/sanitizers.sh"
    KIV_FUZZ_SECONDS="${KIV_FUZZ_SECONDS:-60}" "$ROOT/fuzz/run-fuzzers.sh"
fi
