#!/usr/bin/env bash
# Lighthouse (npm, pinned 12.2.3 in tools/web: newer ones need Node 22) on
# greetcard-serve's home page and a recipient's page, in Debian's headless
# Chromium, against the release build on 127.0.0.1 (any free port), stopped
# by its pid afterwards. Prints the four scores of each page (performance,
# accessibility, best practices, SEO) and leaves the reports in
# build/lighthouse/. Run on a quiet machine: the performance score depends
# on it.
#
# Usage: scripts/lighthouse.sh [--desktop]   (default: Lighthouse's phone)
set -euo pipefail
cd "$(dirname "$0")/.."

./scripts/install-deps.sh
lighthouse=build/web-tools/node_modules/.bin/lighthouse
serve=build/release/greetcard-serve
[ -x "$serve" ] || { cmake --preset release >/dev/null && cmake --build --preset release --target greetcard-serve; }
preset=()
label=phone
if [ "${1:-}" = "--desktop" ]; then
  preset=(--preset=desktop)
  label=desktop
fi

out=build/lighthouse
mkdir -p "$out"
log=$(mktemp)
env -u GREETCARD_PUBLIC_URL QT_QPA_PLATFORM=offscreen "$serve" --listen 127.0.0.1:0 2>"$log" &
pid=$!
trap 'kill "$pid" 2>/dev/null; wait "$pid" 2>/dev/null; rm -f "$log"' EXIT
for _ in $(seq 100); do grep -q "listening on" "$log" && break; sleep 0.1; done
base=$(sed -n 's/.* listening on \([^ ]*\).*/\1/p' "$log" | head -1)
[ -n "$base" ] || { cat "$log"; exit 1; }
# The recipient's card is painted before it is measured, as a visitor who
# follows a link meets a card that was painted when it was made.
year=$(curl -s "$base/check?name=ana" | sed -n 's/.*"year":\([0-9]*\).*/\1/p')
curl -s -o /dev/null "$base/card/ana.png?year=$year"

printf '%-28s %11s %13s %14s %4s\n' "page ($label)" performance accessibility best-practices seo
for page in / "/to/ana?year=$year"; do
  name=$(echo "$page" | tr -c 'a-z0-9' '_' | sed 's/_*$//')
  report="$out/${label}${name:-_home}.json"
  CHROME_PATH=/usr/bin/chromium "$lighthouse" "$base$page" "${preset[@]}" --quiet --output=json \
    --output-path="$report" --chrome-flags="--headless=new --no-sandbox --disable-gpu --disable-dev-shm-usage" \
    --only-categories=performance,accessibility,best-practices,seo >/dev/null
  node -e '
    const r = require(process.argv[1]);
    const s = (k) => Math.round(r.categories[k].score * 100);
    console.log(`${process.argv[2].padEnd(28)} ${String(s("performance")).padStart(11)} ` +
      `${String(s("accessibility")).padStart(13)} ${String(s("best-practices")).padStart(14)} ${String(s("seo")).padStart(4)}`);
    for (const [id, a] of Object.entries(r.audits)) {
      if (a.score !== null && a.score < 1 && a.scoreDisplayMode !== "informative" && a.scoreDisplayMode !== "manual") {
        console.log(`    ${id}: ${a.score} ${a.displayValue || ""}`);
      }
    }' "$(pwd)/$report" "$page"
done
