#!/usr/bin/env bash
# Sanitizer builds and their test runs.
#
#   build-asan  AddressSanitizer + UndefinedBehaviorSanitizer: the whole unit
#               test suite, then the end-to-end tests (the plug-in built
#               with the same sanitizers, hosted by the release build's
#               kivhost with the sanitizer's runtime preloaded, when there
#               is one: see scripts/configure-asan.sh).
#   build-tsan  ThreadSanitizer: the tests that run the instrument on several
#               threads (loader threads against the audio thread, state
#               restores during playback, parameter changes from several
#               threads, MIDI learn and host notifications, the slice MIDI
#               export against a restore).
#
# Fails when a test fails or a sanitizer reports anything; the reports are
# printed and kept in <build dir>/sanitizer-reports/.
#
#   KIV_SANITIZERS   which to run, default "asan tsan"
#   KIV_SKIP_E2E     set to 1 to leave out the end-to-end tests under ASan
#
# The framework's harmless findings are suppressed in fuzz/ubsan.supp,
# fuzz/lsan.supp and scripts/tsan.supp (each entry says why).
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT="$PWD"
CORES="$(nproc)"
WHICH="${KIV_SANITIZERS:-asan tsan}"

source scripts/ccache-env.sh
# Tests never see the real home folder.
export HOME="$(mktemp -d /tmp/kiv-home-XXXXXX)"

# The tests that run the instrument on several threads at once.
TSAN_TESTS="^(Concurrency|KivAudioDataLoader|StateRoundTrip|PresetFile|Processor|Suspension|Dispatch|Mpe[A-Za-z]*|MissingSample[A-Za-z]*|DroppedRegionLists|StandInMaster|SliceMidiExport)[.]|^BrokenXmlDocuments[.]HostChunkWithInvalid"

status=0

# Runs the tests of a build directory through ctest, one process per test
# as in the main run (tests share a settings file and the display within a
# process), $3 at a time, under a virtual display; $4 are ctest's selection
# options. The log goes to $2/ctest.log.
run_tests() {
    local dir="$1" logs="$2" jobs="$3"
    shift 3
    local failed=0
    ( cd "$dir" && xvfb-run -a -s "-screen 0 1920x1080x24" ctest -j"$jobs" --timeout 900 --output-on-failure "$@" ) \
        > "$logs/ctest.log" 2>&1 || failed=1
    if [ "$failed" -ne 0 ]; then
        sed -n '/The following tests FAILED/,$p' "$logs/ctest.log" | head -30 | sed 's/^/    /'
    fi
    grep -E '^[0-9]+% tests passed' "$logs/ctest.log" | sed 's/^/  /' || true
    return "$failed"
}

# Prints the sanitizer reports in a folder; fails when there are any.
check_reports() {
    local reports="$1" name="$2"
    if compgen -G "$reports/*" > /dev/null; then
        echo "$name: sanitizer reports:"
        for f in "$reports"/*; do
            echo "---- $f"
            head -60 "$f"
        done
        return 1
    fi
    return 0
}

if [[ " $WHICH " == *" asan "* ]]; then
    start=$SECONDS
    scripts/configure-asan.sh build-asan
    cmake --build build-asan -j"$CORES" --target kiv_tests kiv_e2e
    built=$SECONDS
    reports="$ROOT/build-asan/sanitizer-reports"
    logs="$ROOT/build-asan/sanitizer-logs"
    rm -rf "$reports" "$logs"
    mkdir -p "$reports" "$logs"

    export ASAN_OPTIONS="detect_leaks=1:log_path=$reports/asan:abort_on_error=0"
    export LSAN_OPTIONS="suppressions=$ROOT/fuzz/lsan.supp"
    export UBSAN_OPTIONS="print_stacktrace=1:log_path=$reports/ubsan:suppressions=$ROOT/fuzz/ubsan.supp"
    echo "asan: unit tests"
    run_tests build-asan "$logs" "$CORES" -L unit || status=1

    if [ "${KIV_SKIP_E2E:-0}" != 1 ]; then
        echo "asan: end-to-end tests"
        mkdir -p "$logs/e2e"
        # Leaks are checked by the unit tests, which build and destroy the
        # instrument hundreds of times; kivhost's own leaks at exit come from
        # the X11 libraries the framework opens and closes again, whose
        # frames LeakSanitizer can no longer name or suppress.
        local_asan="$ASAN_OPTIONS"
        export ASAN_OPTIONS="detect_leaks=0:log_path=$reports/asan-e2e:abort_on_error=0"
        # kivhost runs under the same options; the editor tests need a display.
        run_tests build-asan "$logs/e2e" "$(( CORES / 2 > 0 ? CORES / 2 : 1 ))" -L e2e || status=1
        export ASAN_OPTIONS="$local_asan"
    fi
    check_reports "$reports" asan || status=1
    echo "asan: build $(( built - start )) s, tests $(( SECONDS - built )) s"
fi

if [[ " $WHICH " == *" tsan "* ]]; then
    start=$SECONDS
    # -O1 with line tables only: reports keep their file and line, and the
    # framework compiles in a fraction of the time full debug info takes.
    cmake -S . -B build-tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g1" \
        -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O1 -g1" -DKIV_SANITIZE=thread -DKIV_BUILD_BENCH=OFF -DKIV_BUILD_TOOLS=OFF > /dev/null
    cmake --build build-tsan -j"$CORES" --target kiv_tests
    built=$SECONDS
    reports="$ROOT/build-tsan/sanitizer-reports"
    logs="$ROOT/build-tsan/sanitizer-logs"
    rm -rf "$reports" "$logs"
    mkdir -p "$reports" "$logs"

    export TSAN_OPTIONS="halt_on_error=0:second_deadlock_stack=1:history_size=4:log_path=$reports/tsan:suppressions=$ROOT/scripts/tsan.supp"
    echo "tsan: threaded tests"
    run_tests build-tsan "$logs" "$CORES" -L unit -R "$TSAN_TESTS" || status=1
    check_reports "$reports" tsan || status=1
    echo "tsan: build $(( built - start )) s, tests $(( SECONDS - built )) s"
fi

if [ "$status" -ne 0 ]; then
    echo "sanitizers: FAILED"
    exit 1
fi
echo "sanitizers: ok"
