#!/usr/bin/env bash
# Set-up, build and run on Debian 12.
#   ./build.sh demo   install what is missing, build, run the demo host
#   ./build.sh test   install what is missing, build, run every test (also under
#                     AddressSanitizer + UndefinedBehaviorSanitizer) and the fuzz targets
#   ./build.sh bench  build and run the benchmark programs
set -euo pipefail
cd "$(dirname "$0")"
mode=${1:-demo}
jobs=$(nproc)

packages=(build-essential cmake ninja-build pkg-config clang libclang-rt-14-dev
          libgtest-dev libgmock-dev libbenchmark-dev nlohmann-json3-dev
          libavcodec-dev libavutil-dev libyuv-dev freerdp2-dev libwinpr2-dev)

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
    if [ ! -f "$dir/build.ninja" ]; then
        cmake -S . -B "$dir" -G Ninja "$@"
    fi
}

build() {  # dir
    cmake --build "$1" -j "$jobs"
}

install_missing

case "$mode" in
demo)
    configure build/release -DCMAKE_BUILD_TYPE=RelWithDebInfo
    build build/release
    (cd build/release/bin && ./DemoHost)
    ;;
test)
    configure build/release -DCMAKE_BUILD_TYPE=RelWithDebInfo
    configure build/asan -DCMAKE_BUILD_TYPE=Debug -DVC_SANITIZE=ON
    configure build/fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_C_COMPILER=clang \
        -DCMAKE_CXX_COMPILER=clang++ -DVC_BUILD_TESTS=OFF -DVC_BUILD_FUZZERS=ON
    build build/release
    build build/asan
    cmake --build build/fuzz -j "$jobs" --target fuzzers
    ctest --test-dir build/release -j "$jobs" --output-on-failure
    ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
        ctest --test-dir build/asan -j "$jobs" --output-on-failure
    for f in build/fuzz/bin/fuzz_*; do
        [ -x "$f" ] || continue
        echo "fuzzing $(basename "$f") for 60 s"
        "$f" -max_total_time=60 -rss_limit_mb=2048 -print_final_stats=0 2>&1 | tail -n 3
    done
    ;;
bench)
    configure build/bench -DCMAKE_BUILD_TYPE=Release -DVC_BUILD_TESTS=OFF -DVC_BUILD_BENCHMARKS=ON
    build build/bench
    for b in build/bench/bin/bench_*; do "$b"; done
    ;;
*)
    echo "usage: $0 demo|test|bench" >&2
    exit 2
    ;;
esac
