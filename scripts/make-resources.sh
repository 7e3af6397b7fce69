#!/usr/bin/env bash
# Makes the game's resources from their sources and writes them into resources/: renders the SVG art of
# tools/art with librsvg at the size the game draws it, packs the sprite sheets, extracts the emoji that
# levels.json names from Noto Color Emoji, synthesises the sounds, makes the statistics overlay's glyph
# strip and the scroll widgets' pictures (source files of the engine), copies the fonts and their licences,
# checks the question list, and writes tools/art/contact-sheet.png for review. The outputs are committed;
# CI never runs this, it checks the committed set. Running it twice changes no byte.
# Usage: scripts/make-resources.sh [build-folder=build/tools]
set -euo pipefail

ROOT="$(cd "$(dirname "$0")/.." && pwd)"
BUILD="${1:-$ROOT/build/tools}"
RES="$ROOT/resources"
ART="$ROOT/tools/art"

# What only this script needs: the SVG renderer and the font packages whose files it ships.
PACKAGES=(librsvg2-bin fonts-lato fonts-roboto-unhinted fonts-noto-color-emoji)
"$ROOT/scripts/install-deps.sh"
missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
if [ ${#missing[@]} -gt 0 ]; then
  SUDO=""
  if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -qq
  $SUDO apt-get -o DPkg::Lock::Timeout=600 install -y -qq --no-install-recommends "${missing[@]}"
fi

cmake -S "$ROOT" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DKITE_TOOLS=ON >/dev/null
cmake --build "$BUILD" --target kite_normalize_png kite_pack_sheet kite_contact_sheet kite_extract_emoji \
  kite_synth_sounds kite_check_levels kite_stats_image kite_scroll_images
BIN="$BUILD/tools"

TMP="$(mktemp -d)"
trap 'rm -rf "$TMP"' EXIT

LATO=/usr/share/fonts/truetype/lato
ROBOTO=/usr/share/fonts/truetype/roboto/unhinted/RobotoTTF
EMOJI_FONT=/usr/share/fonts/truetype/noto/NotoColorEmoji.ttf

render() { # SVG -> 8-bit RGBA PNG at the size the SVG declares
  rsvg-convert "$1" -o "$TMP/render.png"
  "$BIN/kite_normalize_png" "$TMP/render.png" "$2"
}

# Sprite sheets: one folder of SVG frames per sheet.
rm -rf "$RES/sprite_frames" "$RES/textures"
mkdir -p "$RES/sprite_frames" "$RES/textures"
for dir in "$ART"/sprite_frames/*/; do
  sheet="$(basename "$dir")"
  mkdir -p "$TMP/$sheet"
  for svg in "$dir"*.svg; do
    render "$svg" "$TMP/$sheet/$(basename "${svg%.svg}").png"
  done
  "$BIN/kite_pack_sheet" "$RES/sprite_frames" "$sheet" "$TMP/$sheet"/*.png
done

# Loose images.
for svg in "$ART"/textures/*.svg; do
  render "$svg" "$RES/textures/$(basename "${svg%.svg}").png"
done

# Emoji of the question list, then the list's own checks (which need the pictures).
rm -rf "$RES/emojis"
mkdir -p "$RES/emojis"
"$BIN/kite_extract_emoji" "$EMOJI_FONT" "$RES/levels.json" "$RES/emojis"
"$BIN/kite_check_levels" "$RES/levels.json" "$RES/emojis"

# Sounds.
rm -rf "$RES/sounds"
mkdir -p "$RES/sounds"
"$BIN/kite_synth_sounds" "$RES/sounds"

# The statistics overlay's glyph strip, built into the program.
"$BIN/kite_stats_image" /usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf "$ROOT/kite/director/StatsImage.cpp"
# The scroll widgets' built-in pictures (a source file of the engine).
"$BIN/kite_scroll_images" "$ROOT/kite/widgets/ScrollImages.cpp"

# Fonts, unmodified, under the names the game loads them by.
rm -rf "$RES/fonts"
mkdir -p "$RES/fonts"
cp "$LATO/Lato-Black.ttf" "$RES/fonts/MuseoSans1000.ttf"
cp "$LATO/Lato-Heavy.ttf" "$RES/fonts/MuseoSans900.ttf"
cp "$ROBOTO/Roboto-Bold.ttf" "$RES/fonts/Roboto-Bold.ttf"

# Licences of what the bundle ships from others.
rm -rf "$RES/licenses"
mkdir -p "$RES/licenses"
cp /usr/share/common-licenses/Apache-2.0 "$RES/licenses/Apache-2.0.txt"
# The OFL text as Debian's copyright file quotes it (the stanza's indented lines up to the next field),
# less the file's indentation and its "." marks for empty lines.
{
  echo "SIL OPEN FONT LICENSE Version 1.1 - 26 February 2007"
  echo
  awk '/^License: OFL-1.1/ { inside = 1; next } inside && /^[^ ]/ { exit } inside' /usr/share/doc/fonts-lato/copyright |
    sed -e 's/^ //' -e 's/^\.$//'
} >"$RES/licenses/OFL-1.1.txt"
cat >"$RES/licenses/NOTICE.txt" <<'NOTICE'
Fonts and pictures in this bundle that come from others, each unmodified except where said:

fonts/MuseoSans1000.ttf  Lato Black, Copyright (c) 2010-2011, Łukasz Dziedzic. SIL Open Font License 1.1 (OFL-1.1.txt).
fonts/MuseoSans900.ttf   Lato Heavy, Copyright (c) 2010-2011, Łukasz Dziedzic. SIL Open Font License 1.1 (OFL-1.1.txt).
fonts/Roboto-Bold.ttf    Roboto Bold, Copyright 2015 Google Inc. Apache License 2.0 (Apache-2.0.txt).
emojis/*.png             Colour bitmaps of Noto Color Emoji, Copyright 2013-2017 Google Inc.; the font is under
                         the SIL Open Font License 1.1 (OFL-1.1.txt), its images under the Apache License 2.0
                         (Apache-2.0.txt). Each file is one glyph bitmap, re-encoded as PNG.

The fonts are saved under the file names the game loads; their internal names are unchanged.
NOTICE

"$BIN/kite_contact_sheet" "$RES" "$LATO/Lato-Bold.ttf" "$ART/contact-sheet.png"
echo "resources: $(du -sh "$RES" | cut -f1)"
