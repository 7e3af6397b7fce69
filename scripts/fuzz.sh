#!/usr/bin/env bash
# Builds one libFuzzer target with clang and runs it for a bounded time.
# Usage: scripts/fuzz.sh TARGET [seconds=10] [build-folder=build/fuzz]
# Targets: plist (property-list readers and the settings loader), image (the image entry, every
# format, plain and gzip/KTZ-wrapped), tga (the TGA loader), ninepatch (the nine-patch parser over
# decoded images). The seeds start the corpus; new inputs and crash artifacts stay in the build folder.
set -euo pipefail

ROOT="$(cd "$(dirname "$0")/.." && pwd)"
TARGET="${1:?usage: scripts/fuzz.sh TARGET [seconds] [build-folder]}"
SECONDS_TO_RUN="${2:-10}"
OUT="${3:-$ROOT/build/fuzz}"
JOBS="${FUZZ_JOBS:-3}"

case "$TARGET" in
  plist) MAX_LEN=65536 ;;
  image) MAX_LEN=65536 ;;
  tga|ninepatch) MAX_LEN=16384 ;;
  *) echo "unknown fuzz target: $TARGET (plist, image, tga, ninepatch)" >&2; exit 2 ;;
esac

cmake -S "$ROOT" -B "$OUT/cmake" -G Ninja -DCMAKE_BUILD_TYPE=Debug \
    -DCMAKE_C_COMPILER="${CC_FUZZ:-clang}" -DCMAKE_CXX_COMPILER="${CXX_FUZZ:-clang++}" \
    -DCMAKE_C_FLAGS_DEBUG="-O1 -g" -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g" -DKITE_FUZZ=ON >/dev/null
cmake --build "$OUT/cmake" --target "fuzz_$TARGET" fuzz_seeds -j "$JOBS"

CORPUS="$OUT/corpus-$TARGET"
mkdir -p "$CORPUS"
if [ "$TARGET" = plist ]; then
  cp -n "$ROOT"/tests/data/plist/* "$CORPUS/" 2>/dev/null || true
else
  "$OUT/cmake/tests/fuzz/fuzz_seeds" "$TARGET" "$CORPUS"
fi

# The settings loader writes its file here rather than in the user's data folder.
export KITE_DATA_DIR="$OUT/data"
mkdir -p "$KITE_DATA_DIR"

EXTRA=()
if [ "$TARGET" = plist ]; then
  # Damaged settings files are logged on standard error; this keeps the run readable.
  EXTRA+=(-close_fd_mask=2)
fi
"$OUT/cmake/tests/fuzz/fuzz_$TARGET" "$CORPUS" -max_total_time="$SECONDS_TO_RUN" -max_len="$MAX_LEN" \
    -timeout=30 -artifact_prefix="$OUT/$TARGET-" "${EXTRA[@]}"
