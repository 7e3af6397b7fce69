#!/usr/bin/env bash
# Builds the property-list and settings fuzz target with clang's libFuzzer and runs it for a bounded time.
# Usage: scripts/fuzz-plist.sh [seconds=10] [build-folder=build/fuzz]
# The seeds in tests/data/plist start the corpus; new inputs stay in the build folder. JOBS sets the build's
# parallelism (default 3).
set -euo pipefail

ROOT="$(cd "$(dirname "$0")/.." && pwd)"
SECONDS_TO_RUN="${1:-10}"
OUT="${2:-$ROOT/build/fuzz}"

cmake -S "$ROOT" -B "$OUT" -G Ninja -DCMAKE_BUILD_TYPE=Debug \
    -DCMAKE_C_COMPILER="${CC_FUZZ:-clang}" -DCMAKE_CXX_COMPILER="${CXX_FUZZ:-clang++}" \
    -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g" -DCMAKE_C_FLAGS_DEBUG="-O1 -g" \
    -DKITE_SANITIZE=ON -DKITE_FUZZ=ON >/dev/null
cmake --build "$OUT" --target plist_fuzz -j"${JOBS:-3}"

mkdir -p "$OUT/corpus"
cp -n "$ROOT"/tests/data/plist/* "$OUT/corpus/" 2>/dev/null || true

# Every input writes settings files: keep them in memory where the machine allows, never in the user's
# own data folder.
SCRATCH_ROOT="/dev/shm"
[ -d "$SCRATCH_ROOT" ] && [ -w "$SCRATCH_ROOT" ] || SCRATCH_ROOT="$OUT"
export KITE_DATA_DIR="$(mktemp -d "$SCRATCH_ROOT/kite-fuzz-XXXXXX")"
trap 'rm -rf "$KITE_DATA_DIR"' EXIT

# Damaged files are logged on both outputs; -close_fd_mask=3 keeps the run readable.
"$OUT/tests/fuzz/plist_fuzz" "$OUT/corpus" -max_total_time="$SECONDS_TO_RUN" -max_len=65536 -close_fd_mask=3 \
    -artifact_prefix="$OUT/"
