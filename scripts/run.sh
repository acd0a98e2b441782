#!/usr/bin/env bash
# Installs what is missing, builds Tavorine and starts it.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTAVORINE_TESTS=OFF >/dev/null
cmake --build build -j "$(nproc)"
if [ -x build/src/main/tavorine ]; then
  exec build/src/main/tavorine
else
  echo "Tavorine is built, but its window is not there yet."
fi
