#!/usr/bin/env bash
# Builds the property-list fuzz target with clang's libFuzzer and runs it for a bounded time.
# Usage: scripts/fuzz-plist.sh [seconds=10] [build-folder=build/fuzz]
# The seeds in tests/data/plist start the corpus; new inputs stay in the build folder.
set -euo pipefail

ROOT="$(cd "$(dirname "$0")/.." && pwd)"
SECONDS_TO_RUN="${1:-10}"
OUT="${2:-$ROOT/build/fuzz}"
CXX="${CXX_FUZZ:-clang++}"

mkdir -p "$OUT/corpus"
cp -n "$ROOT"/tests/data/plist/* "$OUT/corpus/" 2>/dev/null || true

FLAGS=(-std=c++20 -O1 -g -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined
       -fno-omit-frame-pointer -ffp-contract=off -I"$ROOT")
"$CXX" "${FLAGS[@]}" "$ROOT"/oskit/foundation/*.cpp "$ROOT"/tests/fuzz/PlistFuzz.cpp \
    $(pkg-config --cflags --libs tinyxml2) -pthread -o "$OUT/plist_fuzz"

# The settings loader writes its file here rather than in the user's data folder.
export KITE_DATA_DIR="$OUT/data"
mkdir -p "$KITE_DATA_DIR"

# Damaged settings files are logged on standard error; -close_fd_mask=2 keeps the run readable.
"$OUT/plist_fuzz" "$OUT/corpus" -max_total_time="$SECONDS_TO_RUN" -max_len=65536 -close_fd_mask=2 \
    -artifact_prefix="$OUT/"
