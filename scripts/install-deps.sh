#!/usr/bin/env bash
# Installs the Debian packages the engine, the game, the tools and the tests need.
# Idempotent: when every package is present it only checks and returns.
set -euo pipefail

PACKAGES=(
  build-essential cmake ninja-build ccache pkg-config git
  zlib1g-dev libpng-dev libjpeg62-turbo-dev libtiff-dev libwebp-dev
  libfreetype-dev libfontconfig-dev libtinyxml2-dev libminizip-dev rapidjson-dev
  libxxhash-dev uthash-dev libbullet-dev librecast-dev
  libopenal-dev libsndfile1-dev libmpg123-0 libmp3lame0 # libsndfile reads MP3 through mpg123, writes it through LAME
  libegl-dev libgles-dev libegl-mesa0 libgl1-mesa-dri libgbm1
  libsdl2-dev
  libcurl4-openssl-dev libssl-dev ca-certificates
  liblitehtml-dev libgumbo-dev
  libgtest-dev libgmock-dev googletest libbenchmark-dev
  clang libclang-rt-14-dev
  xdg-utils fonts-dejavu-core
  xvfb xauth
  locales-all
)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

echo "Installing missing packages: ${missing[*]}"
SUDO=""
if [ "$(id -u)" -ne 0 ]; then
  if command -v sudo >/dev/null 2>&1; then
    SUDO="sudo"
  else
    echo "error: packages are missing and this is not root. Run as root:" >&2
    echo "  apt-get update && apt-get install -y ${missing[*]}" >&2
    exit 1
  fi
fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get -o DPkg::Lock::Timeout=600 update -qq
$SUDO apt-get -o DPkg::Lock::Timeout=600 install -y -qq --no-install-recommends "${missing[@]}"
