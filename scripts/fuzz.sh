#!/usr/bin/env bash
# Builds one libFuzzer target with clang and runs it for a bounded time.
# Usage: scripts/fuzz.sh TARGET [seconds=10] [build-folder=build/fuzz]
# Targets: plist (property-list readers, settings loaders, value conversions), image (the image entry:
# every format, plain and gzip/KTZ-wrapped), tga (the TGA loader), ninepatch (the nine-patch parser
# over decoded images), bmfont (the bitmap-font description parser, text and binary), font (font files
# through the FreeType font and glyph preparation into atlases), spritesheet (the sprite-sheet loader
# over property-list bytes, with sprites showing every frame), glyphprogram (glyph-program fonts: the
# module's decoder, fitting and outlines, and the FreeType font drawing them), web (HTML bytes loaded
# into the web view, laid out and drawn; an input may repeat a part of itself into a page of up to 2 MB),
# audio (sound files through the audio engine's decoder, the audio player and the sound engine's
# buffer loads), json (outside JSON, then as the question list and the remote tuning values), console
# (lines a client sends the debug console, each reply read; nothing outside the writable folder may
# change), zip (a member name and a zip archive through the zip member reader), url (URL text parsed and
# read back, file URLs, percent encoding both ways).
# The seeds (fuzz_seeds, shared with the replay in ./test) and the target's regression inputs
# (tests/fuzz/regressions/TARGET) start the corpus; new inputs and crash artifacts stay in the build
# folder. An input that finds a fault goes into the regression folder once the fault is mended, so that
# ./test replays it. JOBS sets the build's parallelism (default 3).
set -euo pipefail

ROOT="$(cd "$(dirname "$0")/.." && pwd)"
TARGET="${1:?usage: scripts/fuzz.sh TARGET [seconds] [build-folder]}"
SECONDS_TO_RUN="${2:-10}"
OUT="${3:-$ROOT/build/fuzz}"

case "$TARGET" in
  plist|image|spritesheet|json) MAX_LEN=65536 ;;
  tga|ninepatch|bmfont|web|audio|zip) MAX_LEN=16384 ;;
  font|glyphprogram|console|url) MAX_LEN=4096 ;;
  *) echo "unknown fuzz target: $TARGET (plist, image, tga, ninepatch, bmfont, font, spritesheet, glyphprogram, web, audio, json, console, zip, url)" >&2; exit 2 ;;
esac

cmake -S "$ROOT" -B "$OUT" -G Ninja -DCMAKE_BUILD_TYPE=Debug \
    -DCMAKE_C_COMPILER="${CC_FUZZ:-clang}" -DCMAKE_CXX_COMPILER="${CXX_FUZZ:-clang++}" \
    -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g" -DCMAKE_C_FLAGS_DEBUG="-O1 -g" \
    -DKITE_SANITIZE=ON -DKITE_FUZZ=ON >/dev/null
cmake --build "$OUT" --target "${TARGET}_fuzz" fuzz_seeds -j"${JOBS:-3}"

# The property-list target keeps the corpus folder it always had.
if [ "$TARGET" = plist ]; then
  CORPUS="$OUT/corpus"
else
  CORPUS="$OUT/corpus-$TARGET"
fi
mkdir -p "$CORPUS"
"$OUT/tests/fuzz/fuzz_seeds" "$TARGET" "$CORPUS"
if [ -d "$ROOT/tests/fuzz/regressions/$TARGET" ]; then
  cp "$ROOT/tests/fuzz/regressions/$TARGET"/* "$CORPUS/" 2>/dev/null || true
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
  # these; a page that takes longer or more is a finding. A page at every bound of the web view at once
  # (65,536 elements, the style budget spent) takes about 4 s in a release build and 30 s in this one.
  LIMITS=(-rss_limit_mb=2048 -timeout=60)
  # A page's layout is hundreds of thousands of small blocks: the sanitizer's default quarantine of
  # freed ones (256 MB of them) holds about 700 MB resident with their redzones, which the limit would
  # count as the page's own. With 64 MB, a freed block is still caught when used until another 64 MB has
  # been freed after it.
  export ASAN_OPTIONS="quarantine_size_mb=64${ASAN_OPTIONS:+:$ASAN_OPTIONS}"
elif [ "$TARGET" = glyphprogram ]; then
  # Programs refer to each other: a decode that multiplies past its bound shows as a slow input.
  LIMITS=(-rss_limit_mb=1024 -timeout=10)
elif [ "$TARGET" = audio ] || [ "$TARGET" = zip ]; then
  # A file of at most MAX_LEN bytes decodes within these, whatever length it states.
  LIMITS=(-rss_limit_mb=1024 -timeout=10)
fi
# The libraries' own allocations kept to the end of the process (fontconfig's configuration, OpenAL
# Soft's device), as the tests' suppressions say.
export LSAN_OPTIONS="suppressions=$ROOT/tests/lsan.supp:print_suppressions=0"
if [ "$TARGET" = plist ] || [ "$TARGET" = spritesheet ]; then
  # Damaged files are logged on both outputs; this keeps the run readable.
  EXTRA+=(-close_fd_mask=3)
elif [ "$TARGET" = web ] || [ "$TARGET" = audio ] || [ "$TARGET" = json ] || [ "$TARGET" = console ] ||
     [ "$TARGET" = zip ]; then
  # Load failures, damaged files and refused values are logged; this keeps the run readable.
  EXTRA+=(-close_fd_mask=3)
elif [ "$TARGET" = font ] || [ "$TARGET" = glyphprogram ]; then
  # Glyphs too large for an atlas page are logged on standard output.
  EXTRA+=(-close_fd_mask=1)
fi
"$OUT/tests/fuzz/${TARGET}_fuzz" "$CORPUS" -max_total_time="$SECONDS_TO_RUN" -max_len="$MAX_LEN" "${LIMITS[@]}" \
    -artifact_prefix="$OUT/$TARGET-" "${EXTRA[@]}"
