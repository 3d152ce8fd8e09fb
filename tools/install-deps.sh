#!/usr/bin/env bash
# Installs every Debian package the project builds, tests, benchmarks and fuzzes with.
# Idempotent: when everything is present it prints nothing and exits 0.
set -euo pipefail

PACKAGES=(
  # toolchain
  g++ cmake ninja-build pkg-config clang libclang-rt-14-dev clang-format
  # engine libraries
  libsdl1.2-dev libgl-dev libglu1-mesa-dev libopenal-dev
  liblua5.1-0-dev lua-bitop-dev libstb-dev liblz4-dev zlib1g-dev libfreetype-dev
  # tests and benchmarks
  libgtest-dev libgmock-dev libbenchmark-dev libabsl-dev rapidjson-dev
  # peers of the collision benchmark (bench/coldet_bench.cpp; never linked into the game)
  libbox2d-dev libchipmunk-dev
  # the start-up benchmark stamps the clock before exec (bench/startup.sh)
  python3
  # the encoder behind tools/assets/make_sound_fixtures.cpp (test fixtures only)
  libvorbis-dev
  # windows, input and screenshots without a screen
  xvfb xauth xdotool imagemagick
  # a foreign window for the test of a window the program does not own (xmessage)
  x11-utils
  # a window manager (it iconifies windows), so that a test can minimise the game
  twm
  # memory checks of the running game (tools/dev/valgrind.sh)
  valgrind
  # fonts the font baker reads
  fonts-dejavu-core
  # the Debian package and its checks (tools/package.sh)
  dpkg-dev appstream desktop-file-utils
)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
echo "Installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
