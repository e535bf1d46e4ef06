#!/usr/bin/env bash
# Set-up, build and run on Debian 12.
#   ./build.sh demo   install what is missing, build, run the demo host
#   ./build.sh test   install what is missing, build, run every test (in the release
#                     build also on the portable pixel code, in a Release build, under
#                     AddressSanitizer + UndefinedBehaviorSanitizer and under
#                     ThreadSanitizer) and each fuzz target for 60 seconds
#   ./build.sh bench  build and run the benchmark programs
# JOBS=n limits the parallel jobs (default: one per processor).
set -euo pipefail
cd "$(dirname "$0")"
mode=${1:-demo}
jobs=${JOBS:-$(nproc)}

packages=(build-essential cmake ninja-build pkg-config clang libclang-rt-14-dev
          libgtest-dev libgmock-dev libbenchmark-dev nlohmann-json3-dev
          libavcodec-dev libavutil-dev libyuv-dev libx264-dev libx265-dev libffmpeg-nvenc-dev
          freerdp2-dev libwinpr2-dev libmfx-dev libpng-dev)

install_missing() {
    local missing=()
    for p in "${packages[@]}"; do
        dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
    done
    if [ ${#missing[@]} -gt 0 ]; then
        local sudo=""
        [ "$(id -u)" -eq 0 ] || sudo=sudo
        echo "installing: ${missing[*]}"
        $sudo apt-get update -qq
        DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "${missing[@]}"
    fi
}

configure() {  # dir, extra cmake args...
    local dir=$1; shift
    local args="$*"
    # Configured anew only when new or when its arguments changed.
    if [ ! -f "$dir/build.ninja" ] || [ "$(cat "$dir/.configured-with" 2>/dev/null)" != "$args" ]; then
        cmake -S . -B "$dir" -G Ninja "$@"
        echo "$args" > "$dir/.configured-with"
    fi
}

build() {  # dir
    cmake --build "$1" -j "$jobs"
}

# The sanitizer builds' tests run side by side; each one's output is shown whole.
sanitizer_tests() {
    local rc=0
    ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
        ctest --test-dir build/asan -j "$jobs" --output-on-failure > build/asan/ctest.log 2>&1 &
    local asan=$!
    TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 \
        ctest --test-dir build/tsan -j "$jobs" --output-on-failure > build/tsan/ctest.log 2>&1 &
    local tsan=$!
    wait "$asan" || rc=1
    echo "== AddressSanitizer + UndefinedBehaviorSanitizer"; cat build/asan/ctest.log
    wait "$tsan" || rc=1
    echo "== ThreadSanitizer"; cat build/tsan/ctest.log
    return $rc
}

# The project's own builds treat warnings as errors.
own=(-DVC_WERROR=ON)
release=(-DCMAKE_BUILD_TYPE=RelWithDebInfo "${own[@]}")

install_missing

case "$mode" in
demo)
    configure build/release "${release[@]}"
    build build/release
    (cd build/release/bin && ./DemoHost)
    ;;
test)
    configure build/release "${release[@]}"
    # The release build already builds the tree as a parent project's subdirectory.
    configure build/optimized -DCMAKE_BUILD_TYPE=Release -DVC_TEST_AS_SUBDIRECTORY=OFF "${own[@]}"
    configure build/asan -DCMAKE_BUILD_TYPE=Debug -DVC_SANITIZE=ON "${own[@]}"
    configure build/tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVC_TSAN=ON "${own[@]}"
    configure build/fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_C_COMPILER=clang \
        -DCMAKE_CXX_COMPILER=clang++ -DVC_BUILD_TESTS=OFF -DVC_BUILD_FUZZERS=ON "${own[@]}"
    build build/release
    build build/optimized
    build build/asan
    build build/tsan
    cmake --build build/fuzz -j "$jobs" --target fuzzers
    # AddSubdirectory builds the library again, with as many jobs as the builds.
    CMAKE_BUILD_PARALLEL_LEVEL=$jobs ctest --test-dir build/release -j "$jobs" --output-on-failure
    echo "== portable pixel code"
    VC_PIX_PORTABLE=1 ctest --test-dir build/release -j "$jobs" --output-on-failure -LE host
    ctest --test-dir build/optimized -j "$jobs" --output-on-failure
    sanitizer_tests
    # The fuzz targets run side by side, each for a fixed 60 s.
    fuzz_pids=()
    for f in build/fuzz/bin/fuzz_*; do
        [ -x "$f" ] || continue
        echo "fuzzing $(basename "$f") for 60 s"
        "$f" -max_total_time=60 -rss_limit_mb=2048 -print_final_stats=0 > "build/fuzz/$(basename "$f").log" 2>&1 &
        fuzz_pids+=($!)
    done
    fuzz_rc=0
    for p in "${fuzz_pids[@]}"; do wait "$p" || fuzz_rc=1; done
    for f in build/fuzz/*.log; do echo "== $(basename "$f" .log)"; tail -n 3 "$f"; done
    [ "$fuzz_rc" -eq 0 ]
    ;;
bench)
    configure build/bench -DCMAKE_BUILD_TYPE=Release -DVC_BUILD_TESTS=OFF -DVC_BUILD_BENCHMARKS=ON "${own[@]}"
    build build/bench
    for b in build/bench/bin/bench_*; do "$b"; done
    ;;
*)
    echo "usage: $0 demo|test|bench" >&2
    exit 2
    ;;
esac
