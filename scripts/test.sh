#!/usr/bin/env bash
# Installs what is missing (the program's packages and the tests'), builds, and runs every test:
#   1. a check that every C++ file is laid out as .clang-format says,
#   2. a short fuzz run of the ICMP packet parser (libFuzzer),
#   3. the whole suite built with AddressSanitizer and UndefinedBehaviorSanitizer, inside a
#      private test network,
#   4. the whole suite again in the normal build (warnings are errors), in the test network.
# Needs root (or sudo) for the private network namespaces.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh --tests
scripts/format.sh --check

fuzz_seconds=${ZOLPING_FUZZ_SECONDS:-30}

cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZOLPING_WERROR=ON >/dev/null
cmake --build build
cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++-14 \
    -DZOLPING_WERROR=ON -DZOLPING_SANITIZE=ON -DZOLPING_FUZZ=ON >/dev/null
cmake --build build-asan

echo "== Fuzzing the ICMP packet parser for ${fuzz_seconds} s"
mkdir -p build-asan/fuzz-corpus
build-asan/tests/fuzz/icmp_parser_fuzz -max_total_time="$fuzz_seconds" -print_final_stats=1 \
    build-asan/fuzz-corpus 2>&1 | grep -E '^(#[0-9]+ +DONE|stat::number_of_executed_units|==|SUMMARY)' || true
[ "${PIPESTATUS[0]}" -eq 0 ] || { echo "fuzzing found a fault (see above)"; exit 1; }

lab() { tests/netlab/lab.sh --responder "$1/tests/netlab/lab_responder" -- \
    ctest --test-dir "$1" --output-on-failure -j2 --timeout 300; }

echo "== Sanitized build (ASan + UBSan)"
# The suppressions must be readable by the unprivileged users some tests run as.
suppressions=$(mktemp /tmp/zolping-lsan.XXXXXX)
trap 'rm -f "$suppressions"' EXIT
cp tests/sanitizer/lsan.supp "$suppressions"
chmod 644 "$suppressions"
# A program whose leak report was all suppressed says nothing: tests that expect a quiet stderr
# (the file chooser's) hold in this build too.
ASAN_OPTIONS=detect_leaks=1:abort_on_error=0 \
    LSAN_OPTIONS=suppressions="$suppressions":print_suppressions=0 \
    UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 lab build-asan
echo "== Release build"
lab build
