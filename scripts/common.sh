# Shared by ./run and ./test: install what is missing, then configure and build.
# shellcheck shell=bash

BRENVIK_ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BRENVIK_BUILD="${BRENVIK_BUILD:-$BRENVIK_ROOT/build}"

# What building the program needs.
BRENVIK_BUILD_PACKAGES=(
  g++ cmake ninja-build pkg-config ccache
  juce-modules-source
  libasound2-dev libjack-jackd2-dev libfreetype-dev
  libx11-dev libxext-dev libxinerama-dev libxrandr-dev libxcursor-dev
  libflac-dev libvorbis-dev libogg-dev libpng-dev libjpeg-dev zlib1g-dev
  libgtest-dev libgmock-dev libbenchmark-dev
)
# What running it without a screen or sound card needs, and the fonts the
# interface draws with.
BRENVIK_RUN_PACKAGES=(xvfb jackd2 x11-utils fonts-dejavu-core)
# What only the tests need: lame encodes the MP3 the decoder is tested on;
# dpf-source is the plug-in framework two of the test plug-ins are built on;
# desktop-file-utils, appstream and dpkg-dev check the desktop entry, the
# AppStream metadata and the Debian package; xdotool moves the mouse and
# presses keys for the test that plays a first show through the window.
BRENVIK_TEST_PACKAGES=(lame dpf-source desktop-file-utils appstream dpkg-dev xdotool)

say() { printf '[brenvik] %s\n' "$*"; }

ensure_packages() {
  local missing=()
  local pkg
  for pkg in "$@"; do
    dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed' || missing+=("$pkg")
  done
  [ ${#missing[@]} -eq 0 ] && return 0

  say "installing: ${missing[*]}"
  local sudo=()
  [ "$(id -u)" -ne 0 ] && sudo=(sudo)
  "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -qq
  "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
}

# build_brenvik TYPE [TARGET...]: configures and builds the named targets (all when none).
build_brenvik() {
  local type="${1:-Release}"
  shift || true
  cmake -S "$BRENVIK_ROOT" -B "$BRENVIK_BUILD" -G Ninja -DCMAKE_BUILD_TYPE="$type" >/dev/null
  local targets=()
  local t
  for t in "$@"; do targets+=(--target "$t"); done
  # Two jobs: the machines this runs on have two cores and JUCE units are large.
  cmake --build "$BRENVIK_BUILD" -j "${BRENVIK_JOBS:-2}" "${targets[@]}"
}
