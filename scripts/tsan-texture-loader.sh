#!/usr/bin/env bash
# Runs the texture cache's tests (its loader thread and the main thread's per-frame answers) once under
# ThreadSanitizer, in a build folder of their own. Not part of ./test.
# Usage: scripts/tsan-texture-loader.sh [build-folder=build/tsan]
set -euo pipefail

ROOT="$(cd "$(dirname "$0")/.." && pwd)"
OUT="${1:-$ROOT/build/tsan}"
JOBS="${TSAN_JOBS:-3}"

cmake -S "$ROOT" -B "$OUT" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DKITE_TESTS=ON -DKITE_TSAN=ON \
    -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g" -DCMAKE_C_FLAGS_DEBUG="-O1 -g" >/dev/null
cmake --build "$OUT" --target test_textures -j "$JOBS"

export TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1"
export LP_NUM_THREADS=2 MESA_SHADER_CACHE_DISABLE=true LC_ALL=C KITE_DATA_DIR="$OUT/test-data"
cd "$OUT"
./tests/test_textures --gtest_filter='TextureCacheTest.*'
