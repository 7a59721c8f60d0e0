#!/usr/bin/env bash
# Installs the Debian packages greetcard needs to build, test and run, when
# any of them is missing: each is used by the build, a test or a script
# named beside it. Uses sudo when not run as root.
set -euo pipefail

packages=(
  # the build
  g++ cmake ninja-build pkg-config
  qt6-base-dev qt6-base-dev-tools libgl-dev libvulkan-dev
  libdeflate-dev libwebp-dev libavcodec-dev libavformat-dev libavutil-dev libswscale-dev
  fonts-dejavu-core
  # the tests and the benchmark
  libgtest-dev libbenchmark-dev
  desktop-file-utils appstream man-db groff-base bash-completion libxml2-utils  # the installed tree
  poppler-utils                                                                # printed pages read back
  xvfb xdotool x11-utils xclip imagemagick                                     # the real window in an X server
  clang libclang-rt-14-dev                                                     # the fuzz targets
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=""
if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi
echo "Installing: ${missing[*]}"
$sudo apt-get update
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y --no-install-recommends "${missing[@]}"
