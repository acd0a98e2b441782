#!/usr/bin/env bash
# Installs what is missing, builds with AddressSanitizer and UBSan, and runs every test inside
# the test services (Xvfb, D-Bus, gnome-keyring).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
build=${TAVORINE_TEST_BUILD:-build-test}
jobs=${TAVORINE_JOBS:-$(nproc)}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DTAVORINE_SANITIZE=ON -DTAVORINE_TESTS=ON >/dev/null
cmake --build "$build" -j "$jobs"
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
export LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$PWD/tests/support/lsan.supp:print_suppressions=0}
tests/support/with-services.sh ctest --test-dir "$build" --output-on-failure -j "$jobs" "$@"
