#!/usr/bin/env bash
# Installs the Debian packages greetcard needs, when any of them is missing,
# and the pinned npm packages that check the web pages (tools/web: axe-core,
# the Nu HTML checker, Lighthouse) into build/web-tools. Uses sudo for apt
# when not run as root.
#
# Usage: scripts/install-deps.sh            what building, testing and running need
#        scripts/install-deps.sh --package  only what building the Debian
#                                           package needs (scripts/package.sh)
#        scripts/install-deps.sh --check-package
#                                           what trying the package in a fresh
#                                           Debian needs (scripts/check-package.sh)
set -euo pipefail

# Building the programs: compilers and build tools, Debian's build flags
# (dpkg-buildflags, in dpkg-dev), the libraries they link, Qt's tools and the
# caption font embedded at build time.
build=(
  g++ cmake ninja-build pkg-config dpkg-dev
  qt6-base-dev qt6-base-dev-tools libgl-dev libvulkan-dev
  libdeflate-dev libjpeg62-turbo-dev libwebp-dev libavcodec-dev libavformat-dev libavutil-dev libswscale-dev
  zlib1g-dev        # the tests read deflate streams block by block (zlib) to check the PNG encoder
  libssl-dev        # SHA-256 of the manifests and the web service's ETags
  nlohmann-json3-dev # JSON: the recipe, the manifests, the web service's answers
  libboost1.81-dev  # greetcard-serve's HTTP (Boost.Beast)
  libbrotli-dev     # greetcard-serve's Brotli compression
  libicu-dev        # names as typed folded to a card's letters (ICU's transliteration)
  libcli11-dev      # greetcard-serve's command line
  fonts-dejavu-core libfreetype-dev  # the font printing's table is read from at build time
  libxxhash-dev     # the digests of the picture check
)
# Making and checking the package: CPack's DEB generator (fakeroot, file;
# dpkg-shlibdeps is in dpkg-dev), the package's check (lintian) and the
# build log's check for the hardening flags (blhc).
package=(fakeroot file lintian blhc)
# Trying the package: a fresh Debian made with debootstrap (which fetches
# with wget), the card compared with ImageMagick.
check_package=(debootstrap wget imagemagick)
# The tests, benchmarks and scripts, each beside what uses it.
tests=(
  libgtest-dev libbenchmark-dev
  desktop-file-utils appstream man-db groff-base bash-completion libxml2-utils  # the installed tree
  poppler-utils                                                                # printed pages read back
  xvfb openbox xdotool x11-utils xclip imagemagick                             # the real window in an X server
  clang libclang-rt-14-dev                                                     # the fuzz targets
  slurm-wlm munge                                                              # a one-node Slurm cluster
  python3-yaml                                                                 # the Kubernetes manifests' tests
  wrk nginx curl                                                               # greetcard-serve's load tests and benchmark
  systemd                                                                      # the service unit's check
  chromium chromium-driver python3-selenium                                    # the pages in a real browser
  python3-pil                                                                  # ... the painted card's pixels against the server's PNG
  default-jre-headless                                                         # the Nu HTML checker (vnu.jar)
  g++-aarch64-linux-gnu libc6-dev-arm64-cross libstdc++-12-dev-arm64-cross     # the picture check built for arm64
  qemu-user file                                                               # ... and run there
  emscripten                                                                   # the core as WebAssembly (the page's painter, the picture check under Node)
)

case "${1:-}" in
  "") packages=("${build[@]}" "${tests[@]}") ;;
  --package) packages=("${build[@]}" "${package[@]}") ;;
  --check-package) packages=("${check_package[@]}") ;;
  *)
    echo "usage: $0 [--package | --check-package]" >&2
    exit 2
    ;;
esac

# Node and npm for the web checks, from Debian unless a node is there already
# (one from elsewhere brings its own npm, which Debian's npm cannot join).
if [ -z "${1:-}" ]; then
  command -v node >/dev/null || packages+=(nodejs)
  command -v npm >/dev/null || packages+=(npm)
fi

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -gt 0 ]; then
  sudo=""
  if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi
  echo "Installing: ${missing[*]}"
  $sudo apt-get update
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y --no-install-recommends "${missing[@]}"
fi

# The web checks' npm packages, exactly as tools/web/package-lock.json pins
# them, into the project's own folder (never globally); again only when the
# lock changed.
if [ -z "${1:-}" ]; then
  root="$(cd "$(dirname "$0")/.." && pwd)"
  tools="$root/build/web-tools"
  if ! cmp -s "$root/tools/web/package-lock.json" "$tools/package-lock.json" || [ ! -d "$tools/node_modules" ]; then
    echo "Installing the web checks (npm, pinned) into $tools"
    mkdir -p "$tools"
    cp "$root/tools/web/package.json" "$root/tools/web/package-lock.json" "$tools/"
    (cd "$tools" && npm ci --no-audit --no-fund --ignore-scripts --loglevel=error)
  fi
fi
