#!/usr/bin/env bash
# Configures the AddressSanitizer + UndefinedBehaviorSanitizer build of the
# tests, kivhost and the plug-in (default build-asan).
#
# -O1 with line tables only: reports keep their file and line, and the
# framework compiles in a fraction of the time full debug info takes.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR="${1:-build-asan}"
cmake -S . -B "$BUILD_DIR" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g1" -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O1 -g1" \
    -DKIV_SANITIZE=address,undefined -DKIV_BUILD_BENCH=OFF > /dev/null
