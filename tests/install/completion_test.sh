#!/usr/bin/env bash
# Drives the bash completion of a program (greetcard-render or greetcard-serve)
# the way bash does: sets
# COMP_WORDS, COMP_CWORD, COMP_LINE and COMP_POINT for a command line, calls
# the completion function and compares what it offers with what it should, in
# a folder holding one file of every kind the options take. Also checks that
# bash-completion's loader finds the file under the program's name.
#
# Usage: completion_test.sh COMPLETION_FILE [PROGRAM]
#   PROGRAM is the command the file completes (default greetcard-render).
# Exit status 0 when every case passed, 1 when one failed, 77 (skipped) when
# the bash-completion package is not installed.
set -uo pipefail

completion_file=$(realpath "$1")
program=${2:-greetcard-render}
function=_${program//-/_}
bash_completion=/usr/share/bash-completion/bash_completion
if [ ! -r "$bash_completion" ]; then
  echo "skipped: $bash_completion is missing (Debian package bash-completion)"
  exit 77
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The loader looks for a file named after the command in every
# XDG_DATA_DIRS/bash-completion/completions folder.
mkdir -p "$work/share/bash-completion/completions" "$work/files"
cp "$completion_file" "$work/share/bash-completion/completions/$program"

# One file of every kind, and folders (which are offered wherever a file is,
# since the file may be inside them).
cd "$work/files" || exit 1
touch ana.png bob.BMP list.txt film.webp film.mp4 notes
mkdir cards "two words"

# shellcheck disable=SC1090
source "$bash_completion"
XDG_DATA_DIRS="$work/share" __load_completion "$program"
loaded=$(complete -p "$program" 2>&1)
failures=0
if [ "$loaded" != "complete -F $function $program" ]; then
  echo "FAILED: the loader did not set up the completion: $loaded" >&2
  failures=$((failures + 1))
fi

# Splits a command line into words as bash does for completion: at blanks,
# and with "=" (one of bash's word break characters) a word of its own. A line
# ending in a blank completes a new, empty word.
split_line() {
  local token
  words=()
  for token in $1; do
    while [[ $token == *=* ]]; do
      [ -n "${token%%=*}" ] && words+=("${token%%=*}")
      words+=("=")
      token=${token#*=}
    done
    [ -n "$token" ] && words+=("$token")
  done
  [[ -z $1 || $1 == *" " ]] && words+=("")
}

# Completes the command line "PROGRAM LINE" with the cursor at its end, and
# prints the offers sorted, one a line.
complete_line() {
  local words
  split_line "$1"
  COMP_WORDS=("$program" "${words[@]}")
  COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
  COMP_LINE="$program $1"
  COMP_POINT=${#COMP_LINE}
  COMPREPLY=()
  "$function" "$program" "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
  printf '%s\n' "${COMPREPLY[@]}" | sed '/^$/d' | sort
}

# Each case: the expected offers, "|" between them, then " ; " and the command
# line after the program's name.
render_cases=(
  "-o|--output|--recipe|--no-caption|--names|--out-dir|--format|-j|--jobs|--scale|--animate|--duration|--fps|--year|--address|--shard|--shards|--force|--manifest|--check|-h|--help|--version ; -"
  "--names|--no-caption ; --n"
  "--out-dir|--output ; --ou"
  "--format|--fps|--force ; --f"
  "--address|--animate ; --a"
  " ; an"
  " ; "
  " ; ana -j 2 "
  " ; -- "
  " ; -- -"
  "ana.png|bob.BMP|cards|two words ; -o "
  "ana.png|bob.BMP|cards|two words ; --output "
  "ana.png ; -o a"
  "cards|film.mp4|film.webp|two words ; --animate "
  "film.mp4|film.webp ; --animate fi"
  "ana.png|bob.BMP|cards|film.mp4|film.webp|list.txt|notes|two words ; --names "
  "cards|two words ; --out-dir "
  "cards|two words ; --out-dir="
  "two words ; --out-dir tw"
  "bmp|mp4|png|webp ; --format "
  "bmp|mp4|png|webp ; --format="
  "webp ; --format=w"
  "webp ; --format w"
  " ; --jobs "
  " ; -j "
  " ; --scale "
  " ; --duration "
  " ; --fps "
  " ; --year "
  "--scale|--shard|--shards ; --s"
  "auto ; --shard "
  " ; --shards "
  "ana.png|bob.BMP|cards|film.mp4|film.webp|list.txt|notes|two words ; --manifest "
  "list.txt ; --check l"
  " ; --address "
)
# The web service: its options, and its default (loopback) address after --listen.
serve_cases=(
  "--listen|--threads|--queue|--cache-mb|--public-url|--address|-h|--help|--version ; -"
  "--listen ; --l"
  "--public-url ; --p"
  "127.0.0.1:8080 ; --listen "
  "127.0.0.1:8080 ; --listen 127"
  " ; --listen ["
  " ; --threads "
  " ; --queue "
  " ; --cache-mb "
  " ; --public-url "
  "--address ; --a"
  " ; --address "
  " ; "
  " ; ana"
)
case $program in
  greetcard-render) cases=("${render_cases[@]}") ;;
  greetcard-serve) cases=("${serve_cases[@]}") ;;
  *) echo "no cases for $program" >&2; exit 1 ;;
esac

for case in "${cases[@]}"; do
  expected_text=${case%% ; *}
  line=${case#* ; }
  expected=$(tr '|' '\n' <<<"$expected_text" | sed '/^ *$/d' | sort)
  actual=$(complete_line "$line")
  if [ "$actual" != "$expected" ]; then
    echo "FAILED: '$program $line' offers [$(paste -sd'|' <<<"$actual")], expected [$(paste -sd'|' <<<"$expected")]" >&2
    failures=$((failures + 1))
  fi
done

if [ "$failures" -gt 0 ]; then
  echo "$failures case(s) failed"
  exit 1
fi
echo "${#cases[@]} command lines complete as they should"
