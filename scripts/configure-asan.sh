#!/usr/bin/env bash
# Configures the AddressSanitizer + UndefinedBehaviorSanitizer build of the
# tests, kivhost and the plug-in (default build-asan).
#
# -O1 with line tables only: reports keep their file and line, and the
# framework compiles in a fraction of the time full debug info takes.
set -euo pipefail
cd "$(dirname "$0")/.."
#
# The end-to-end tests need only the plug-in built with the sanitizers: when
# the release build's kivhost is there (KIV_E2E_HOST, or kivhost in the
# release build folder), it hosts the plug-in with the sanitizer's runtime
# preloaded, and no second kivhost (with a second framework) is built.
BUILD_DIR="${1:-build-asan}"
RELEASE_HOST="$PWD/${RELEASE_BUILD_DIR:-build}/tools/kivhost_artefacts/Release/kivhost"
HOST="${KIV_E2E_HOST:-}"
if [ -z "$HOST" ] && [ -x "$RELEASE_HOST" ]; then
    HOST="$RELEASE_HOST"
fi
PRELOAD=""
if [ -n "$HOST" ]; then
    PRELOAD="$(readlink -f "$(${CXX:-c++} -print-file-name=libasan.so)")"
fi
cmake -S . -B "$BUILD_DIR" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g1" -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O1 -g1" \
    -DKIV_SANITIZE=address,undefined -DKIV_BUILD_BENCH=OFF \
    -DKIV_E2E_HOST="$HOST" -DKIV_E2E_HOST_PRELOAD="$PRELOAD" > /dev/null
