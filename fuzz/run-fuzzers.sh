#!/usr/bin/env bash
# Builds the fuzz targets (clang, build-fuzz) and runs each for a bounded
# time over its seed corpus. Fails when any target finds a crash, a leak,
# undefined behaviour or a broken invariant; the input that did it is left in
# build-fuzz/fuzz/findings/<target>/ and its log beside it.
#
#   KIV_FUZZ_SECONDS   time per target (default 60)
#   KIV_FUZZ_SEED      libFuzzer's seed (default 1; 0 lets it choose)
#   KIV_FUZZ_JOBS      targets run at once, one core each (default: all cores)
#   KIV_FUZZ_TARGETS   space-separated subset, e.g. "wav sfz" (default: all)
#   KIV_FUZZ_BUILD_DIR build directory (default build-fuzz)
#
# A finding is reproduced with the same options the run used, e.g.
#   UBSAN_OPTIONS=halt_on_error=1:suppressions=$PWD/fuzz/ubsan.supp \
#   LSAN_OPTIONS=suppressions=$PWD/fuzz/lsan.supp \
#       build-fuzz/fuzz/fuzz_wav $PWD/build-fuzz/fuzz/findings/wav/crash-...
# (absolute paths: the targets work in a scratch folder of their own).
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT="$PWD"
BUILD_DIR="${KIV_FUZZ_BUILD_DIR:-build-fuzz}"
SECONDS_EACH="${KIV_FUZZ_SECONDS:-60}"
# A fixed seed makes a bounded run walk the same inputs on every machine (as
# far as its speed takes it), so a CI run checks what was checked before
# instead of gambling on new ground; longer runs by hand can change it.
SEED="${KIV_FUZZ_SEED:-1}"
source scripts/ccache-env.sh
CORES="$(nproc)"
# Each target is one process on one core; they run side by side.
JOBS="${KIV_FUZZ_JOBS:-$CORES}"
ALL_TARGETS="wav aiff flac ogg kivwav state_chunk state_xml preset sfz sf2 tun region_list favourites colour_theme settings"
TARGETS="${KIV_FUZZ_TARGETS:-$ALL_TARGETS}"

# -O1 with line tables only: findings keep their file and line, and the
# framework compiles in a fraction of the time full debug info takes.
CC=clang CXX=clang++ cmake -S . -B "$BUILD_DIR" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g1" -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O1 -g1" \
    -DKIV_BUILD_FUZZERS=ON -DKIV_BUILD_TESTS=OFF -DKIV_BUILD_BENCH=OFF -DKIV_BUILD_TOOLS=OFF > /dev/null
cmake --build "$BUILD_DIR" -j"$CORES" --target kiv_fuzzers

OUT="$ROOT/$BUILD_DIR/fuzz"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1:suppressions=$ROOT/fuzz/ubsan.supp"
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1}"
export LSAN_OPTIONS="suppressions=$ROOT/fuzz/lsan.supp"

# Largest input per target: big enough for its seeds and their variations,
# small enough to keep the runs fast.
max_len() {
    case "$1" in
        state_chunk|state_xml|preset|settings) echo 65536 ;;
        ogg|flac|sf2) echo 16384 ;;
        *) echo 8192 ;;
    esac
}

run_one() {
    local t="$1"
    local work="$OUT/work/$t" findings="$OUT/findings/$t" log="$OUT/findings/$t.log"
    mkdir -p "$work" "$findings"
    rm -f "$findings"/crash-* "$findings"/leak-* "$findings"/timeout-* "$findings"/oom-*
    local start=$SECONDS
    # The seed corpus is read only; what the run adds goes to the work folder.
    if "$OUT/fuzz_$t" -seed="$SEED" -max_total_time="$SECONDS_EACH" -timeout=30 -rss_limit_mb=3072 \
            -max_len="$(max_len "$t")" -print_final_stats=1 -artifact_prefix="$findings/" \
            "$work" "$ROOT/fuzz/corpus/$t" > "$log" 2>&1; then
        # libFuzzer stops looking for leaks after a thousand inputs that
        # allocate more than they free without a leak it may report (such as
        # one lsan.supp names, or messages left in the message queue): the
        # rest of such a run would miss ours. Every target is held to it.
        if grep -q 'libFuzzer disabled leak detection' "$log"; then
            echo "fuzz $t: FAILED, leak detection was switched off during the run, see $log"
            return 1
        fi
        echo "fuzz $t: ok ($(grep -o 'stat::number_of_executed_units: *[0-9]*' "$log" | grep -o '[0-9]*$' || echo '?') runs in $(( SECONDS - start )) s)"
    else
        echo "fuzz $t: FAILED, see $log"
        grep -m1 -E 'ERROR:|runtime error|check failed|deadly signal' "$log" || true
        return 1
    fi
}
export -f run_one max_len
export OUT ROOT SECONDS_EACH SEED

status=0
printf '%s\n' $TARGETS | xargs -P "$JOBS" -I{} bash -c 'run_one "$@"' _ {} || status=1

if [ "$status" -ne 0 ]; then
    echo "fuzzing found faults"
    exit 1
fi
echo "fuzzing: all targets ok"
