#!/usr/bin/env bash
# Installs greetcard's Debian packages into a fresh Debian 12 (bookworm) made
# with debootstrap, the way a person would: `apt-get install ./PACKAGE.deb`,
# so apt fetches the Depends from the Debian mirror. First greetcard-tools
# alone, as the container image does: it must pull in no Qt library, and the
# size of what it installed is printed. Then, inside that system, runs the
# programs from the PATH: greetcard-render paints the card of "ana" (checked
# as a 700 x 525 PNG, and its art pixel for pixel against the stored golden
# card), every program finds every library it links and prints its version,
# films of both kinds are written through the installed writers' module, and
# greetcard-serve, started on 127.0.0.1, answers the same card byte for byte
# and stops with status 0 on SIGTERM. Then the window's package greetcard:
# the window without a display ends with status 1 and a message.
#
# Usage: scripts/check-package.sh [TOOLS.deb WINDOW.deb]
#   Without arguments it takes the packages scripts/package.sh made in
#   build/package. GREETCARD_MIRROR and GREETCARD_SECURITY_MIRROR choose the
#   Debian mirrors (default deb.debian.org).
#
# The base system is made once and kept in build/chroot/bookworm-base, as are
# the downloaded packages (build/chroot/apt-archives); each run installs into
# a throw-away layer over it, so a second run only installs the package.
#
# Exit status: 0 passed, 1 failed, 2 wrong usage or no package, 77 skipped
# because no chroot can be made here (not root, no debootstrap, the mirror
# cannot be reached).
set -euo pipefail
cd "$(dirname "$0")/.."
project=$(pwd)

suite=bookworm
mirror=${GREETCARD_MIRROR:-http://deb.debian.org/debian}
security_mirror=${GREETCARD_SECURITY_MIRROR:-http://deb.debian.org/debian-security}
cache=$project/build/chroot
base=$cache/$suite-base
archives=$cache/apt-archives
golden=$project/tests/data/golden/ana-art.png
card_size=700x525

skip() {
  echo "skipped: $*"
  exit 77
}
fail() {
  echo "FAILED: $*" >&2
  exit 1
}

# The newest package build/package holds whose file name starts with $1.
newest_package() {
  find build/package -maxdepth 1 -name "$1*.deb" -printf '%T@ %p\n' 2>/dev/null | sort -n | tail -n1 | cut -d' ' -f2-
}
if [ $# -ne 0 ] && [ $# -ne 2 ]; then
  echo "usage: scripts/check-package.sh [TOOLS.deb WINDOW.deb]" >&2
  exit 2
fi
tools_deb=${1:-$(newest_package greetcard-tools_)}
window_deb=${2:-$(newest_package greetcard_)}
for deb in "$tools_deb" "$window_deb"; do
  if [ -z "$deb" ] || [ ! -f "$deb" ]; then
    echo "no package to check${deb:+: $deb does not exist}; make them with scripts/package.sh" >&2
    exit 2
  fi
done
tools_deb=$(realpath "$tools_deb")
window_deb=$(realpath "$window_deb")
[ "$(dpkg-deb -f "$tools_deb" Package)" = greetcard-tools ] ||
  { echo "$tools_deb is not the package greetcard-tools" >&2; exit 2; }
[ "$(dpkg-deb -f "$window_deb" Package)" = greetcard ] ||
  { echo "$window_deb is not the package greetcard" >&2; exit 2; }
version=$(dpkg-deb -f "$tools_deb" Version)
upstream_version=${version%-*}

[ "$(id -u)" -eq 0 ] || skip "making a chroot needs root; run it with sudo"
./scripts/install-deps.sh --check-package || skip "the tools to make a chroot cannot be installed"
command -v debootstrap >/dev/null || skip "debootstrap is not installed (Debian package debootstrap)"
command -v wget >/dev/null || skip "wget is not installed (debootstrap needs it)"
if ! wget -q -T 20 -t 1 -O /dev/null "$mirror/dists/$suite/Release"; then
  skip "the Debian mirror $mirror cannot be reached"
fi

started=$SECONDS
mkdir -p "$cache" "$archives"

# The base system, made once. debootstrap writes into a temporary folder that
# is renamed only when it finished, so an interrupted run leaves no half base.
if [ ! -f "$base/.complete" ]; then
  echo "== making a Debian $suite base system in $base (once)"
  rm -rf "$base" "$base.partial"
  if ! debootstrap --variant=minbase "$suite" "$base.partial" "$mirror" >"$cache/debootstrap.log" 2>&1; then
    tail -n 20 "$cache/debootstrap.log" >&2
    rm -rf "$base.partial"
    fail "debootstrap of $suite from $mirror failed (log: $cache/debootstrap.log)"
  fi
  cat >"$base.partial/etc/apt/sources.list" <<EOF
deb $mirror $suite main
deb $mirror $suite-updates main
deb $security_mirror $suite-security main
EOF
  touch "$base.partial/.complete"
  mv "$base.partial" "$base"
  echo "base system made in $((SECONDS - started)) s"
else
  echo "== reusing the base system in $base"
fi

# A throw-away layer over the base: an overlay mount where the kernel allows
# it, a copy otherwise.
run=$cache/run
root=$run/root
# Mount points under the throw-away layer, deepest first.
mounts_under_run() { awk -v run="$run/" 'index($2, run) == 1 { print length($2), $2 }' /proc/mounts | sort -rn | cut -d' ' -f2-; }
cleanup() {
  local point
  while read -r point; do
    [ -n "$point" ] || continue
    umount "$point" 2>/dev/null || umount -l "$point" 2>/dev/null || true
  done < <(mounts_under_run)
  # Never delete through a mount that is still there.
  if [ -n "$(mounts_under_run)" ]; then
    echo "warning: mounts remain under $run; not deleting it" >&2
  else
    rm -rf "$run"
  fi
}
trap cleanup EXIT
# A run that was interrupted may have left its layer behind.
cleanup
mkdir -p "$run/upper" "$run/work" "$root"
if ! mount -t overlay overlay -o "lowerdir=$base,upperdir=$run/upper,workdir=$run/work" "$root" 2>/dev/null; then
  rmdir "$root"
  cp -a "$base" "$root"
fi
mount -t proc proc "$root/proc"
mkdir -p "$root/var/cache/apt/archives"
mount --bind "$archives" "$root/var/cache/apt/archives"
cp /etc/resolv.conf "$root/etc/resolv.conf"
# The layer is thrown away after the run: dpkg need not sync every file it
# unpacks to disk, which would make the install several times slower.
echo force-unsafe-io >"$root/etc/dpkg/dpkg.cfg.d/greetcard-check-unsafe-io"
mkdir -p "$root/check"
cp "$tools_deb" "$window_deb" "$root/check/"

# Runs a command inside the new system, with a clean environment.
in_chroot() {
  chroot "$root" /usr/bin/env -i PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
    HOME=/root LANG=C.UTF-8 DEBIAN_FRONTEND=noninteractive \
    ${http_proxy:+http_proxy=$http_proxy} ${https_proxy:+https_proxy=$https_proxy} "$@"
}

# The installed size of every package in the system, in KiB, as dpkg counts it.
installed_kib() {
  in_chroot dpkg-query -W -f '${Installed-Size}\n' | awk '{ sum += $1 } END { print sum }'
}
# Installs a package file of /check with apt, which fetches its Depends.
apt_install() {
  if ! in_chroot apt-get install -y -q --no-install-recommends "/check/$(basename "$1")" >>"$run/apt.log" 2>&1; then
    cat "$run/apt.log" >&2
    fail "apt could not install $(basename "$1") in Debian $suite"
  fi
  cp "$run/apt.log" "$cache/apt-last.log"
}
mib() { awk -v kib="$1" 'BEGIN { printf "%.1f MiB", kib / 1024 }'; }

echo "== installing $(basename "$tools_deb") with apt"
install_started=$SECONDS
if ! in_chroot apt-get update -q >"$run/apt.log" 2>&1; then
  cat "$run/apt.log" >&2
  fail "apt-get update failed in Debian $suite"
fi
echo "apt-get update took $((SECONDS - install_started)) s"
base_kib=$(installed_kib)
apt_install "$tools_deb"
tools_kib=$(installed_kib)
echo "apt set up $(grep -c '^Setting up' "$run/apt.log" || true) packages in $((SECONDS - install_started)) s"
qt=$(in_chroot dpkg-query -W -f '${Package}\n' | grep -E '^(libqt6|qt6)' || true)
[ -z "$qt" ] || fail "greetcard-tools pulled in Qt: $(echo $qt)"
echo "greetcard-tools pulls in no Qt; installed: $(mib $((tools_kib - base_kib))) over the base system's $(mib "$base_kib") (total $(mib "$tools_kib"))"

echo "== running the installed programs"
for program in greetcard-render greetcard-serve; do
  path=$(in_chroot sh -c "command -v $program") || fail "$program is not on the PATH after installing the package"
  [ "$path" = "/usr/bin/$program" ] || fail "$program is found at $path, expected /usr/bin/$program"
  unresolved=$(in_chroot ldd "/usr/bin/$program" | grep 'not found' || true)
  [ -z "$unresolved" ] || fail "libraries of $program missing after apt resolved the Depends: $unresolved"
done

# The plain use: one card, written into the current folder.
in_chroot sh -c 'cd /check && greetcard-render ana -o ana.png' || fail "greetcard-render ana -o ana.png failed"
png=$root/check/ana.png
[ -f "$png" ] || fail "greetcard-render wrote no ana.png"
[ "$(head -c 8 "$png" | od -An -tx1 | tr -d ' \n')" = 89504e470d0a1a0a ] || fail "ana.png is not a PNG file"
size=$(od -An -tu1 -j16 -N8 "$png" |
  awk '{ printf "%dx%d", $1*16777216 + $2*65536 + $3*256 + $4, $5*16777216 + $6*65536 + $7*256 + $8 }')
[ "$size" = "$card_size" ] || fail "ana.png is $size, expected $card_size"
echo "greetcard-render ana -o ana.png: a $size PNG"

# The art alone must be the stored golden card, pixel for pixel.
in_chroot sh -c 'cd /check && greetcard-render ana --no-caption -o ana-art.png' ||
  fail "greetcard-render ana --no-caption failed"
if command -v compare >/dev/null; then
  differing=$(compare -metric AE "$root/check/ana-art.png" "$golden" null: 2>&1 || true)
  [ "$differing" = 0 ] || fail "the art of ana differs from $golden in $differing pixels"
  echo "the art of ana matches the golden card pixel for pixel"
else
  echo "note: ImageMagick's compare is missing; the art was not compared with the golden card"
fi

render_version=$(in_chroot greetcard-render --version)
[ "$render_version" = "greetcard-render $upstream_version" ] ||
  fail "greetcard-render --version says '$render_version', expected 'greetcard-render $upstream_version'"
echo "greetcard-render --version: $render_version"
# Films: the writers' module is found where the package put it.
in_chroot sh -c 'cd /check && greetcard-render ana --animate ana.webp --duration 3 --fps 5' ||
  fail "greetcard-render ana --animate ana.webp failed"
[ "$(head -c 4 "$root/check/ana.webp")$(tail -c +9 "$root/check/ana.webp" | head -c 4)" = RIFFWEBP ] ||
  fail "ana.webp is not a WebP file"
in_chroot sh -c 'cd /check && greetcard-render ana --animate ana.mp4 --duration 3 --fps 5' ||
  fail "greetcard-render ana --animate ana.mp4 failed"
[ "$(tail -c +5 "$root/check/ana.mp4" | head -c 4)" = ftyp ] || fail "ana.mp4 is not an MP4 file"
echo "films: ana.webp $(stat -c %s "$root/check/ana.webp") bytes, ana.mp4 $(stat -c %s "$root/check/ana.mp4") bytes"

# The web service: started on any free port of 127.0.0.1, it answers the card
# greetcard-render wrote, byte for byte, and stops cleanly on SIGTERM.
serve_version=$(in_chroot greetcard-serve --version)
[ "$serve_version" = "greetcard-serve $upstream_version" ] ||
  fail "greetcard-serve --version says '$serve_version', expected 'greetcard-serve $upstream_version'"
echo "greetcard-serve --version: $serve_version"
if command -v curl >/dev/null; then
  # exec all the way down, so that the pid is the server's own.
  (exec chroot "$root" /usr/bin/env -i PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
    HOME=/root LANG=C.UTF-8 greetcard-serve --listen 127.0.0.1:0 --threads 1) 2>"$run/serve.log" &
  serve_pid=$!
  address=""
  for _ in $(seq 100); do
    address=$(grep -o 'listening on http://[0-9.:]*' "$run/serve.log" | cut -d' ' -f3 || true)
    [ -n "$address" ] && break
    kill -0 "$serve_pid" 2>/dev/null || break
    sleep 0.1
  done
  [ -n "$address" ] || { cat "$run/serve.log" >&2; fail "greetcard-serve did not start"; }
  curl -sf -o "$run/served.png" "$address/card/ana.png" || fail "greetcard-serve did not answer /card/ana.png"
  cmp -s "$run/served.png" "$png" || fail "the card greetcard-serve answers differs from greetcard-render's"
  kill -TERM "$serve_pid"
  status=0
  wait "$serve_pid" || status=$?
  [ "$status" = 0 ] || fail "greetcard-serve ended with status $status after SIGTERM"
  echo "greetcard-serve at $address: the card of ana as greetcard-render writes it; stopped with status 0"
else
  echo "note: curl is missing; greetcard-serve was not started"
fi

echo "== installing $(basename "$window_deb") with apt"
install_started=$SECONDS
apt_install "$window_deb"
window_kib=$(installed_kib)
echo "the window added $(mib $((window_kib - tools_kib))) in $((SECONDS - install_started)) s (total $(mib "$window_kib"))"
path=$(in_chroot sh -c "command -v greetcard") || fail "greetcard is not on the PATH after installing the package"
[ "$path" = /usr/bin/greetcard ] || fail "greetcard is found at $path, expected /usr/bin/greetcard"
unresolved=$(in_chroot ldd /usr/bin/greetcard | grep 'not found' || true)
[ -z "$unresolved" ] || fail "libraries of greetcard missing after apt resolved the Depends: $unresolved"
window_version=$(in_chroot timeout 20 greetcard --version 2>&1) || true
[ "$window_version" = "greetcard $upstream_version" ] ||
  fail "greetcard --version says '$window_version', expected 'greetcard $upstream_version'"
echo "greetcard --version: $window_version"

# Without a display the window says so in one line and ends with status 1.
status=0
no_display=$(in_chroot env -u DISPLAY -u WAYLAND_DISPLAY timeout 20 greetcard 2>&1) || status=$?
[ "$status" = 1 ] || fail "greetcard without a display ended with status $status, expected 1: $no_display"
echo "greetcard without a display: $no_display"

echo "package check passed in $((SECONDS - started)) s"
