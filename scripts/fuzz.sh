#!/usr/bin/env bash
# Builds one libFuzzer target with clang and runs it for a bounded time.
# Usage: scripts/fuzz.sh TARGET [seconds=10] [build-folder=build/fuzz]
# Targets: plist (property-list readers, settings loaders, value conversions), image (the image entry:
# every format, plain and gzip/KTZ-wrapped), tga (the TGA loader), ninepatch (the nine-patch parser
# over decoded images), bmfont (the bitmap-font description parser, text and binary), font (font files
# through the FreeType font and glyph preparation into atlases), spritesheet (the sprite-sheet loader
# over property-list bytes, with sprites showing every frame), glyphprogram (glyph-program fonts: the
# module's decoder, fitting and outlines, and the FreeType font drawing them), web (HTML bytes loaded
# into the web view, laid out and drawn; an input may repeat a part of itself into a page of up to 2 MB).
# The seeds start the corpus; new inputs
# and crash artifacts stay in the build folder. JOBS sets the build's parallelism (default 3).
set -euo pipefail

ROOT="$(cd "$(dirname "$0")/.." && pwd)"
TARGET="${1:?usage: scripts/fuzz.sh TARGET [seconds] [build-folder]}"
SECONDS_TO_RUN="${2:-10}"
OUT="${3:-$ROOT/build/fuzz}"

case "$TARGET" in
  plist|image|spritesheet) MAX_LEN=65536 ;;
  tga|ninepatch|bmfont|web) MAX_LEN=16384 ;;
  font|glyphprogram) MAX_LEN=4096 ;;
  *) echo "unknown fuzz target: $TARGET (plist, image, tga, ninepatch, bmfont, font, spritesheet, glyphprogram, web)" >&2; exit 2 ;;
esac

cmake -S "$ROOT" -B "$OUT" -G Ninja -DCMAKE_BUILD_TYPE=Debug \
    -DCMAKE_C_COMPILER="${CC_FUZZ:-clang}" -DCMAKE_CXX_COMPILER="${CXX_FUZZ:-clang++}" \
    -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g" -DCMAKE_C_FLAGS_DEBUG="-O1 -g" \
    -DKITE_SANITIZE=ON -DKITE_FUZZ=ON >/dev/null
cmake --build "$OUT" --target "${TARGET}_fuzz" fuzz_seeds -j"${JOBS:-3}"

# The property-list target keeps the corpus folder it always had.
if [ "$TARGET" = plist ]; then
  CORPUS="$OUT/corpus"
  mkdir -p "$CORPUS"
  cp -n "$ROOT"/tests/data/plist/* "$CORPUS/" 2>/dev/null || true
elif [ "$TARGET" = web ]; then
  # The game's pages and the page of common elements.
  CORPUS="$OUT/corpus-$TARGET"
  mkdir -p "$CORPUS"
  cp -n "$ROOT"/resources/web/*.html "$ROOT"/tests/data/web/*.html "$CORPUS/" 2>/dev/null || true
  # Pages nested far deeper than any input could spell out, in the target's repeated form.
  "$OUT/tests/fuzz/fuzz_seeds" web "$CORPUS"
elif [ "$TARGET" = spritesheet ]; then
  # The game's sheets and the fixtures of every layout version, XML and binary.
  CORPUS="$OUT/corpus-$TARGET"
  mkdir -p "$CORPUS"
  cp -n "$ROOT"/resources/sprite_frames/*.plist "$ROOT"/tests/sprites/data/*.plist "$CORPUS/" 2>/dev/null || true
else
  CORPUS="$OUT/corpus-$TARGET"
  mkdir -p "$CORPUS"
  "$OUT/tests/fuzz/fuzz_seeds" "$TARGET" "$CORPUS"
fi

# Settings files written by the inputs stay in memory where the machine allows, never in the user's
# own data folder.
SCRATCH_ROOT="/dev/shm"
[ -d "$SCRATCH_ROOT" ] && [ -w "$SCRATCH_ROOT" ] || SCRATCH_ROOT="$OUT"
export KITE_DATA_DIR="$(mktemp -d "$SCRATCH_ROOT/kite-fuzz-XXXXXX")"
trap 'rm -rf "$KITE_DATA_DIR"' EXIT

EXTRA=()
LIMITS=(-timeout=30)
if [ "$TARGET" = image ]; then
  # Inputs of at most MAX_LEN bytes decode well within these; a chunk or header whose claim costs
  # gigabytes, or a decode that stalls, is then a finding instead of a slow pass.
  LIMITS=(-rss_limit_mb=512 -timeout=2)
elif [ "$TARGET" = web ]; then
  # A page of up to 2 MB (inputs may repeat a part of themselves) loads, lays out and draws within
  # these; a page that takes longer or more is a finding.
  LIMITS=(-rss_limit_mb=2048 -timeout=30)
elif [ "$TARGET" = glyphprogram ]; then
  # Programs refer to each other: a decode that multiplies past its bound shows as a slow input.
  LIMITS=(-rss_limit_mb=1024 -timeout=10)
fi
if [ "$TARGET" = plist ] || [ "$TARGET" = spritesheet ]; then
  # Damaged files are logged on both outputs; this keeps the run readable.
  EXTRA+=(-close_fd_mask=3)
elif [ "$TARGET" = web ]; then
  # Load failures and undecodable pages are logged; this keeps the run readable. fontconfig keeps its
  # configuration to the end of the process, as the tests' suppressions say.
  EXTRA+=(-close_fd_mask=3)
  export LSAN_OPTIONS="suppressions=$ROOT/tests/lsan.supp:print_suppressions=0"
elif [ "$TARGET" = font ] || [ "$TARGET" = glyphprogram ]; then
  # Glyphs too large for an atlas page are logged on standard output.
  EXTRA+=(-close_fd_mask=1)
fi
"$OUT/tests/fuzz/${TARGET}_fuzz" "$CORPUS" -max_total_time="$SECONDS_TO_RUN" -max_len="$MAX_LEN" "${LIMITS[@]}" \
    -artifact_prefix="$OUT/$TARGET-" "${EXTRA[@]}"
