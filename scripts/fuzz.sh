#!/usr/bin/env bash
# Builds every libFuzzer target of tests/fuzz (fuzz_<name>.cpp) with clang, AddressSanitizer
# and UBSan in build-fuzz/, and runs each for a bounded time on its corpus tests/fuzz/corpus/<name>/
# and the crashes kept in tests/fuzz/crashes/<name>/. A crash fails the run; its input is left
# in build-fuzz/crashes/<name>/ to be added to tests/fuzz/crashes/<name>/ once it is fixed.
#   scripts/fuzz.sh [name…]            all targets, or only those named
# Environment:
#   TAVORINE_FUZZ_SECONDS  time per target (default 45)
#   TAVORINE_FUZZ_JOBS     targets run at once (default: the number of processors, at most 4)
#   TAVORINE_FUZZ_MERGE=1  afterwards merge the new inputs found into tests/fuzz/corpus/<name>/
#                          (a local step; CI only reads the corpus)
#   TAVORINE_FUZZ_BUILD    build folder (default build-fuzz)
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh

build=${TAVORINE_FUZZ_BUILD:-build-fuzz}
seconds=${TAVORINE_FUZZ_SECONDS:-45}
jobs=${TAVORINE_FUZZ_JOBS:-$(($(nproc) < 4 ? $(nproc) : 4))}
launcher=()
if command -v ccache >/dev/null; then
  launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
fi

cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_C_COMPILER=clang-16 \
  -DCMAKE_CXX_COMPILER=clang++-16 -DTAVORINE_FUZZ=ON -DTAVORINE_TESTS=OFF "${launcher[@]}" >/dev/null

if [ $# -gt 0 ]; then
  names=("$@")
else
  names=()
  for src in tests/fuzz/fuzz_*.cpp; do
    n=$(basename "$src" .cpp)
    names+=("${n#fuzz_}")
  done
fi
[ ${#names[@]} -eq 0 ] && { echo "no fuzz targets"; exit 0; }
targets=()
for n in "${names[@]}"; do targets+=("fuzz_$n"); done
cmake --build "$build" -j "${TAVORINE_JOBS:-4}" --target "${targets[@]}"

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
export LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$PWD/tests/support/lsan.supp:print_suppressions=0}

# One target: new inputs go to the build folder, the corpus in the tree is only read.
run_one() {
  local n=$1
  local found="$build/corpus/$n" crashes="$build/crashes/$n" log="$build/logs/$n.log"
  mkdir -p "$found" "$crashes" "$build/logs" "tests/fuzz/corpus/$n"
  local seeds=("tests/fuzz/corpus/$n")
  [ -d "tests/fuzz/crashes/$n" ] && seeds+=("tests/fuzz/crashes/$n")
  if "$build/tests/fuzz/fuzz_$n" -max_total_time="$seconds" -timeout=20 -rss_limit_mb=2048 \
       -print_final_stats=1 -artifact_prefix="$crashes/" "$found" "${seeds[@]}" >"$log" 2>&1; then
    echo "fuzz_$n: $(grep -E '^stat::number_of_executed_units' "$log" | awk '{print $2}') runs, no crash"
  else
    echo "fuzz_$n: FAILED; the input is in $crashes/ (replay: $build/tests/fuzz/fuzz_$n <file>)"
    grep -E 'ERROR|fuzz check failed|SUMMARY|Test unit written' "$log" | head -20
    echo "(whole log: $log)"
    return 1
  fi
}

failed=0
running=0
for n in "${names[@]}"; do
  if [ "$running" -ge "$jobs" ]; then
    wait -n || failed=1
    running=$((running - 1))
  fi
  run_one "$n" &
  running=$((running + 1))
done
while [ "$running" -gt 0 ]; do
  wait -n || failed=1
  running=$((running - 1))
done

if [ "${TAVORINE_FUZZ_MERGE:-0}" = "1" ]; then
  for n in "${names[@]}"; do
    "$build/tests/fuzz/fuzz_$n" -merge=1 "tests/fuzz/corpus/$n" "$build/corpus/$n" >/dev/null 2>&1 || true
    echo "fuzz_$n: corpus now $(ls "tests/fuzz/corpus/$n" | wc -l) files"
  done
fi
exit $failed
