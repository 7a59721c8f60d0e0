#!/usr/bin/env bash
# Drives the bash completion of greetcard-render the way bash does: sets
# COMP_WORDS, COMP_CWORD, COMP_LINE and COMP_POINT for a command line, calls
# the completion function and compares what it offers with what it should, in
# a folder holding one file of every kind the options take. Also checks that
# bash-completion's loader finds the file under the program's name.
#
# Usage: completion_test.sh COMPLETION_FILE
# Exit status 0 when every case passed, 1 when one failed, 77 (skipped) when
# the bash-completion package is not installed.
set -uo pipefail

completion_file=$(realpath "$1")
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
cp "$completion_file" "$work/share/bash-completion/completions/greetcard-render"

# One file of every kind, and folders (which are offered wherever a file is,
# since the file may be inside them).
cd "$work/files" || exit 1
touch ana.png bob.BMP list.txt film.webp film.mp4 notes
mkdir cards "two words"

# shellcheck disable=SC1090
source "$bash_completion"
XDG_DATA_DIRS="$work/share" __load_completion greetcard-render
loaded=$(complete -p greetcard-render 2>&1)
failures=0
if [ "$loaded" != "complete -F _greetcard_render greetcard-render" ]; then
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

# Completes the command line "greetcard-render LINE" with the cursor at its
# end, and prints the offers sorted, one a line.
complete_line() {
  local words
  split_line "$1"
  COMP_WORDS=(greetcard-render "${words[@]}")
  COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
  COMP_LINE="greetcard-render $1"
  COMP_POINT=${#COMP_LINE}
  COMPREPLY=()
  _greetcard_render greetcard-render "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
  printf '%s\n' "${COMPREPLY[@]}" | sed '/^$/d' | sort
}

# Each case: the expected offers, "|" between them, then " ; " and the command
# line after the program's name.
cases=(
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

for case in "${cases[@]}"; do
  expected_text=${case%% ; *}
  line=${case#* ; }
  expected=$(tr '|' '\n' <<<"$expected_text" | sed '/^ *$/d' | sort)
  actual=$(complete_line "$line")
  if [ "$actual" != "$expected" ]; then
    echo "FAILED: 'greetcard-render $line' offers [$(paste -sd'|' <<<"$actual")], expected [$(paste -sd'|' <<<"$expected")]" >&2
    failures=$((failures + 1))
  fi
done

if [ "$failures" -gt 0 ]; then
  echo "$failures case(s) failed"
  exit 1
fi
echo "${#cases[@]} command lines complete as they should"
