#!/usr/bin/env bash
# Builds everything and runs the whole test suite: unit tests, end-to-end
# tests through kivhost (under a virtual display) and a short benchmark pass.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR="${BUILD_DIR:-build}"
scripts/build.sh
# Tests never see the real home folder.
export HOME="$(mktemp -d /tmp/kiv-home-XXXXXX)"
cd "$BUILD_DIR"
xvfb-run -a -s "-screen 0 1920x1080x24" ctest --output-on-failure -j"$(nproc)" --timeout 600
if [ -x bench/kiv_bench ]; then
    bench/kiv_bench --benchmark_min_time=0.01 > bench-smoke.txt
    echo "benchmark smoke pass: ok"
fi
