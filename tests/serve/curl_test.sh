#!/usr/bin/env bash
# greetcard-serve as curl sees it, on 127.0.0.1 (any free port), stopped by
# its pid: ranges of a card (206, 416, If-Range), the pages compressed (gzip,
# Brotli) with Vary and their own ETag and 304, the chats' preview (a JPEG of
# 700 x 525 within 300 KB), the built-in files under their content's name
# kept a year, and the headers every page carries.
#
# Usage: curl_test.sh SERVE_BINARY
set -uo pipefail
serve=$1
work=$(mktemp -d)
trap 'kill "$pid" 2>/dev/null; wait "$pid" 2>/dev/null; rm -rf "$work"' EXIT

env -u GREETCARD_PUBLIC_URL QT_QPA_PLATFORM=offscreen "$serve" --listen 127.0.0.1:0 --threads 2 \
  --public-url https://cards.example.org 2>"$work/log" &
pid=$!
for _ in $(seq 100); do grep -q "listening on" "$work/log" && break; sleep 0.1; done
base=$(sed -n 's/.* listening on \([^ ]*\).*/\1/p' "$work/log" | head -1)
[ -n "$base" ] || { echo "greetcard-serve did not start"; cat "$work/log"; exit 1; }

passed=0 failed=0
check() {  # check WHAT CONDITION...
  local what=$1
  shift
  if "$@"; then passed=$((passed + 1)); else failed=$((failed + 1)); echo "FAILED: $what"; fi
}
header() {  # header FILE NAME: the value of a header field of a saved header
  tr -d '\r' <"$1" | sed -n "s/^$2: //Ip" | head -1
}
ask() {  # ask NAME URL [curl options]: headers to NAME.h, body to NAME.b
  local name=$1 url=$2
  shift 2
  curl -s -D "$work/$name.h" -o "$work/$name.b" "$@" "$base$url"
}
status() { head -1 "$work/$1.h" | cut -d' ' -f2; }

# Ranges of a card.
ask card "/card/ana.png?year=2027"
size=$(stat -c %s "$work/card.b")
etag=$(header "$work/card.h" ETag)
check "a card says it serves ranges" [ "$(header "$work/card.h" Accept-Ranges)" = bytes ]
ask part "/card/ana.png?year=2027" -r 0-99
check "a range of a card is 206" [ "$(status part)" = 206 ]
check "... with its Content-Range" [ "$(header "$work/part.h" Content-Range)" = "bytes 0-99/$size" ]
check "... and its bytes" cmp -s "$work/part.b" <(head -c 100 "$work/card.b")
ask tail "/card/ana.png?year=2027" -r 1000- -H "If-Range: $etag"
check "a range under a matching If-Range is 206" [ "$(status tail)" = 206 ]
ask stale "/card/ana.png?year=2027" -r 1000- -H 'If-Range: "other"'
check "a range under another ETag is the whole card" [ "$(status stale)" = 200 ] && cmp -s "$work/stale.b" "$work/card.b"
ask beyond "/card/ana.png?year=2027" -r "$size-"
check "a range past the end is 416" [ "$(status beyond)" = 416 ]
check "... telling the length" [ "$(header "$work/beyond.h" Content-Range)" = "bytes */$size" ]

# Compression, Vary, ETag and 304 of the pages.
for page in / "/to/ana?year=2027" /manifest.webmanifest; do
  ask plain "$page"
  for coding in gzip br; do
    ask packed "$page" -H "Accept-Encoding: $coding"
    check "$page is sent with $coding" [ "$(header "$work/packed.h" Content-Encoding)" = "$coding" ]
    check "$page varies by Accept-Encoding" [ "$(header "$work/packed.h" Vary)" = Accept-Encoding ]
    check "$page is smaller with $coding" [ "$(stat -c %s "$work/packed.b")" -lt "$(stat -c %s "$work/plain.b")" ]
    ask unpacked "$page" --compressed -H "Accept-Encoding: $coding"
    check "$page with $coding unpacks to the page" cmp -s "$work/unpacked.b" "$work/plain.b"
    tag=$(header "$work/packed.h" ETag)
    ask again "$page" -H "Accept-Encoding: $coding" -H "If-None-Match: $tag"
    check "$page with $coding is 304 for its ETag" [ "$(status again)" = 304 ]
  done
done

# The headers of a page.
ask home /
check "a page's Referrer-Policy" [ "$(header "$work/home.h" Referrer-Policy)" = strict-origin-when-cross-origin ]
check "a page's Cross-Origin-Opener-Policy" [ "$(header "$work/home.h" Cross-Origin-Opener-Policy)" = same-origin ]
check "a page's Permissions-Policy" grep -qi "^Permissions-Policy: camera=()" "$work/home.h"
check "a page's Content-Security-Policy" grep -qi "^Content-Security-Policy: default-src 'none'" "$work/home.h"

# The built-in files the page links, under their content's name.
for asset in $(grep -o '/static/[a-z0-9.-]*' "$work/home.b" | sort -u); do
  ask asset "$asset"
  check "$asset is kept a year" [ "$(header "$work/asset.h" Cache-Control)" = "public, max-age=31536000, immutable" ]
done

# The chats' preview.
ask preview "/preview/ana.jpg?year=2027"
check "the preview is a JPEG" [ "$(header "$work/preview.h" Content-Type)" = image/jpeg ]
check "the preview starts as a JPEG does" [ "$(head -c 3 "$work/preview.b" | od -An -tx1 | tr -d ' ')" = ffd8ff ]
check "the preview is at most 300 KB ($(stat -c %s "$work/preview.b") bytes)" [ "$(stat -c %s "$work/preview.b")" -le 300000 ]
ask recipient "/to/ana?year=2027"
check "the page names the preview" grep -q 'property="og:image" content="https://cards.example.org/preview/ana.jpg?year=2027"' "$work/recipient.b"
check "... with its type" grep -q 'property="og:image:type" content="image/jpeg"' "$work/recipient.b"

echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
