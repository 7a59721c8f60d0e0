#!/usr/bin/env bash
# Installs the build into a temporary root (`cmake --install BUILD --prefix
# /usr` with DESTDIR) and checks what a Debian machine would get: every file
# where it belongs and nothing else, the programs executable and running, the
# icons at their sizes, the desktop entry and AppStream metadata accepted by
# desktop-file-validate and appstreamcli, every manual page rendered by groff
# and man without a warning, and the web service's systemd unit accepted by
# systemd-analyze verify, with its hardening kept (systemd-analyze security).
#
# Usage: install_test.sh CMAKE BUILD_DIR VERSION WINDOW MODULE_DIR
#   WINDOW is 1 when the window program is built, 0 when it is not.
#   MODULE_DIR is where the film writers' module goes, under the prefix.
# Exit status 0 when every check passed, 1 when one failed, 77 (skipped) when
# everything that could be checked passed but a checking tool is missing.
set -uo pipefail

cmake=$1
build=$2
version=$3
window=$4
module_dir=$5

app_id=org.example.greetcard
icon_sizes=(16 22 24 32 48 64 128 256 512)

root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT

failures=0
missing_tools=()
fail() {
  echo "FAILED: $*" >&2
  failures=$((failures + 1))
}
have() {
  if command -v "$1" >/dev/null; then return 0; fi
  missing_tools+=("$1")
  return 1
}

if ! DESTDIR="$root" "$cmake" --install "$build" --prefix /usr >"$root.log" 2>&1; then
  cat "$root.log" >&2
  rm -f "$root.log"
  fail "cmake --install into $root failed"
  exit 1
fi
rm -f "$root.log"
usr=$root/usr

# Every file the install must make: path under /usr, then "x" for a program.
expected=(
  "bin/greetcard-render x"
  "bin/greetcard-serve x"
  "$module_dir/greetcard-film.so"
  "share/man/man1/greetcard-render.1.gz"
  "share/man/man1/greetcard-serve.1.gz"
  "share/bash-completion/completions/greetcard-render"
  "share/bash-completion/completions/greetcard-serve"
  "lib/systemd/system/greetcard-serve.service"
  "share/doc/greetcard/copyright"
)
if [ "$window" = 1 ]; then
  expected+=(
    "bin/greetcard x"
    "share/man/man1/greetcard.1.gz"
    "share/applications/$app_id.desktop"
    "share/metainfo/$app_id.metainfo.xml"
  )
  for size in "${icon_sizes[@]}"; do
    expected+=("share/icons/hicolor/${size}x${size}/apps/$app_id.png")
  done
fi

for entry in "${expected[@]}"; do
  read -r path kind <<<"$entry"
  file=$usr/$path
  if [ ! -f "$file" ]; then
    fail "/usr/$path was not installed"
  elif [ "$kind" = x ] && [ ! -x "$file" ]; then
    fail "/usr/$path is not executable"
  elif [ "$kind" != x ] && [ -x "$file" ]; then
    fail "/usr/$path is executable, but it is a data file"
  fi
done

# Nothing else: no build tool, test program or library leaks into the install.
mapfile -t installed < <(cd "$usr" && find . -type f -printf '%P\n' | sort)
for path in "${installed[@]}"; do
  known=0
  for entry in "${expected[@]}"; do
    [ "${entry%% *}" = "$path" ] && known=1 && break
  done
  [ "$known" = 1 ] || fail "unexpected file installed: /usr/$path"
done
if [ -e "$root/usr/local" ] || [ "$(find "$root" -mindepth 1 -maxdepth 1 | wc -l)" != 1 ]; then
  fail "the install wrote outside /usr: $(find "$root" -mindepth 1 -maxdepth 2 | tr '\n' ' ')"
fi

# The installed programs run from their new place and tell the project's version.
for program in greetcard-render greetcard-serve; do
  expected_version="$program $version"
  actual_version=$("$usr/bin/$program" --version 2>&1) ||
    fail "the installed $program --version failed: $actual_version"
  [ "$actual_version" = "$expected_version" ] ||
    fail "the installed $program --version says '$actual_version', expected '$expected_version'"
done

# Width and height of a PNG, from its IHDR chunk (bytes 16 to 23, big-endian).
png_size() {
  od -An -tu1 -j16 -N8 "$1" | awk '{ printf "%dx%d\n", $1*16777216 + $2*65536 + $3*256 + $4, $5*16777216 + $6*65536 + $7*256 + $8 }'
}

if [ "$window" = 1 ]; then
  for size in "${icon_sizes[@]}"; do
    icon=$usr/share/icons/hicolor/${size}x${size}/apps/$app_id.png
    [ -f "$icon" ] || continue
    [ "$(head -c 8 "$icon" | od -An -tx1 | tr -d ' ')" = 89504e470d0a1a0a ] || fail "$icon is not a PNG file"
    [ "$(png_size "$icon")" = "${size}x${size}" ] || fail "$icon is $(png_size "$icon"), expected ${size}x${size}"
  done


  desktop=$usr/share/applications/$app_id.desktop
  if [ -f "$desktop" ]; then
    if have desktop-file-validate; then
      report=$(desktop-file-validate "$desktop" 2>&1) || fail "desktop-file-validate refused $desktop"
      [ -z "$report" ] || fail "desktop-file-validate on $desktop: $report"
    fi
    # The entry starts the installed program and shows the installed icon.
    grep -qx "Exec=greetcard" "$desktop" || fail "$desktop does not start greetcard"
    grep -qx "Icon=$app_id" "$desktop" || fail "$desktop does not name the icon $app_id"
  fi

  metainfo=$usr/share/metainfo/$app_id.metainfo.xml
  if [ -f "$metainfo" ]; then
    if have appstreamcli; then
      report=$(appstreamcli validate --no-net --pedantic "$metainfo" 2>&1) ||
        fail "appstreamcli validate refused $metainfo: $report"
      grep -qE '^[[:space:]]*[EWIP]:' <<<"$report" && fail "appstreamcli validate on $metainfo: $report"
      # The metadata seen together with the installed desktop entry and icons.
      report=$(appstreamcli validate-tree --no-net --pedantic "$usr" 2>&1) ||
        fail "appstreamcli validate-tree refused $usr: $report"
      grep -qE '^[[:space:]]*[EWIP]:' <<<"$report" && fail "appstreamcli validate-tree on $usr: $report"
    fi
    # The newest release listed is the version being installed.
    newest=$(grep -o '<release version="[^"]*"' "$metainfo" | head -n1 | cut -d'"' -f2)
    [ "$newest" = "$version" ] || fail "the newest release in $metainfo is '$newest', the project is $version"
  fi
fi

# Manual pages: compressed without error, rendered without a warning, and
# stamped with the project's version.
for page in "$usr"/share/man/man1/*.1.gz; do
  [ -f "$page" ] || continue
  gzip -t "$page" || fail "$page is not a valid gzip file"
  zcat "$page" | grep -q "^\.TH .*\"greetcard $version\"" || fail "$page does not carry version $version"
  if have groff; then
    report=$(zcat "$page" | groff -man -ww -z 2>&1)
    [ -z "$report" ] || fail "groff warns on $page: $report"
  fi
  if have man; then
    report=$(MANWIDTH=80 man --warnings -l "$page" 2>&1 >/dev/null)
    [ -z "$report" ] || fail "man warns on $page: $report"
    for section in NAME SYNOPSIS DESCRIPTION OPTIONS "EXIT STATUS" FILES EXAMPLES "SEE ALSO"; do
      MANWIDTH=80 man -l "$page" 2>/dev/null | grep -qx "$section" || fail "$page has no $section section"
    done
  fi
done

# Every option that a command-line program's usage text lists (the lines that
# start with an option) is documented in its manual page and offered by its
# bash completion.
for program in greetcard-render greetcard-serve; do
  program_page=$usr/share/man/man1/$program.1.gz
  completion=$usr/share/bash-completion/completions/$program
  if [ -f "$program_page" ] && [ -f "$completion" ] && have man; then
    page_text=$(MANWIDTH=200 man -l "$program_page" 2>/dev/null)
    mapfile -t options < <("$usr/bin/$program" --help | grep -E '^ +-' | grep -oE '(^|[ ,[(])--?[a-z][a-z-]*' |
      tr -d ' ,[(' | sort -u)
    [ ${#options[@]} -gt 0 ] || fail "found no option in $program --help"
    for option in "${options[@]}"; do
      grep -qE -- "(^|[ ,])$option([ ,=]|$)" <<<"$page_text" || fail "$program's manual page does not document $option"
      grep -qE -- "(^|[ '])$option([ ']|$)" "$completion" || fail "the bash completion of $program does not offer $option"
    done
  fi
done

# The systemd unit of the web service. systemd finds a program named without
# a folder in /usr/bin (or /usr/local/bin); here it is checked against the
# installed one, with the installed manual page for its Documentation=.
unit=$usr/lib/systemd/system/greetcard-serve.service
if [ -f "$unit" ]; then
  grep -qx 'ExecStart=greetcard-serve' "$unit" || fail "$unit does not start greetcard-serve from the system's programs"
  for setting in DynamicUser=yes ProtectSystem=strict NoNewPrivileges=yes; do
    grep -qx "$setting" "$unit" || fail "$unit does not set $setting"
  done
  if have systemd-analyze; then
    checked=$root/check/greetcard-serve.service
    mkdir -p "$root/check"
    sed "s|^ExecStart=greetcard-serve|ExecStart=$usr/bin/greetcard-serve|" "$unit" >"$checked"
    report=$(MANPATH=$usr/share/man systemd-analyze verify "$checked" 2>&1) ||
      fail "systemd-analyze verify refused $unit: $report"
    [ -z "$report" ] || fail "systemd-analyze verify on $unit: $report"
    # Exposure from 0 (locked down) to 10 (none); the threshold counts in
    # tenths, so 20 is 2.0, well inside systemd's "OK" band (the unit is 1.2).
    report=$(systemd-analyze security --offline=yes --threshold=20 "$checked" 2>&1) ||
      fail "systemd-analyze security finds $unit too exposed: $(grep -E 'Overall|✗' <<<"$report")"
    rm -rf "$root/check"
  fi
fi

if [ "$failures" -gt 0 ]; then
  echo "$failures check(s) failed"
  exit 1
fi
if [ ${#missing_tools[@]} -gt 0 ]; then
  echo "skipped: not installed: $(printf "%s\n" "${missing_tools[@]}" | sort -u | paste -sd" ") (the other checks passed)"
  exit 77
fi
echo "the installed tree is complete and valid"
