#!/usr/bin/env bash
# Speed of greetcard-serve, on loopback only, every run bounded in time:
#   1. cards painted through the service (distinct names, cold cache) per
#      second, against greetcard-render --names on the same names and cores;
#   2. cached PNG answers per second, against nginx serving the same file
#      from disk (same wrk settings);
#   3. 304 answers per second, against nginx's 304;
#   4. /healthz p99 latency while every painter is busy;
#   5. the server's peak memory, less what its cache holds.
# Needs the release build (cmake --preset release && cmake --build --preset
# release), wrk, nginx and curl (scripts/install-deps.sh installs them).
#
#   bench/serve_bench.sh [--names N] [--seconds S]
#
#   --names N     distinct names painted in 1. (default 200)
#   --seconds S   length of each wrk run (default 10)
set -euo pipefail
cd "$(dirname "$0")/.."

names=200
seconds=10
while [ $# -gt 0 ]; do
  case "$1" in
    --names) names="$2"; shift 2 ;;
    --seconds) seconds="$2"; shift 2 ;;
    -h|--help) sed -n '2,16p' "$0"; exit 0 ;;
    *) echo "serve_bench.sh: unknown option $1" >&2; exit 2 ;;
  esac
done

build=build/release
serve=$build/greetcard-serve
render=$build/greetcard-render
for tool in wrk nginx curl; do
  command -v "$tool" >/dev/null || { echo "serve_bench.sh: $tool is missing (scripts/install-deps.sh)" >&2; exit 1; }
done
[ -x "$serve" ] && [ -x "$render" ] || { echo "serve_bench.sh: build the release preset first" >&2; exit 1; }

cores=$(nproc)
work=$(mktemp -d /tmp/greetcard-serve-bench-XXXXXX)
server_pid=""
nginx_pid=""
busy_pid=""
cleanup() {
  for pid in $busy_pid $server_pid $nginx_pid; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

# Starts the server with the given options; sets server_pid and port.
start_server() {
  "$serve" --listen 127.0.0.1:0 "$@" 2>"$work/server.err" &
  server_pid=$!
  for _ in $(seq 200); do
    port=$(grep -o 'listening on http://127.0.0.1:[0-9]*' "$work/server.err" 2>/dev/null | sed 's/.*://') || true
    [ -n "${port:-}" ] && return 0
    sleep 0.05
  done
  echo "serve_bench.sh: the server did not start" >&2
  cat "$work/server.err" >&2
  exit 1
}
stop_server() {
  kill -TERM "$server_pid"
  timeout 60 tail --pid="$server_pid" -f /dev/null || kill -KILL "$server_pid"
  wait "$server_pid" 2>/dev/null || true
  server_pid=""
}
metric() { curl -s "http://127.0.0.1:$port/metrics" | awk -v m="$1" '$1 == m { print $2 }'; }
peak_kb() { awk '/^VmHWM/ { print $2 }' "/proc/$1/status"; }
rate() { awk -v n="$1" -v s="$2" 'BEGIN { printf "%.1f", n / s }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
wrk_rate() { awk '/^Requests\/sec:/ { print $2 }'; }

echo "machine: $cores cores, load before: $(cut -d' ' -f1-3 /proc/loadavg)"

# 1. Cards painted per second: the same distinct names through the command
# line and through the service.
grep -v '^$' bench/names-1000.txt | awk '!seen[$0]++' | head -n "$names" > "$work/names.txt"
count=$(wc -l < "$work/names.txt")
mkdir -p "$work/cards"
# The service's painters run at niceness 5 (below its connection threads):
# the command line paints at the same niceness, so that on a machine shared
# with other work both get the same share of it.
start=$(date +%s.%N)
timeout 600 nice -n 5 "$render" --names "$work/names.txt" --out-dir "$work/cards" -j "$cores" >/dev/null 2>&1
cli_seconds=$(awk -v s="$start" -v e="$(date +%s.%N)" 'BEGIN { print e - s }')
cli_rate=$(rate "$count" "$cli_seconds")

# A cold cache of the default size: every name is new to it, and the arts
# that names of one seed share are kept as --names keeps them.
start_server --threads "$cores" --queue 100000
: > "$work/urls.txt"
while IFS= read -r name; do
  printf 'url = "http://127.0.0.1:%s/card/%s.png"\noutput = "/dev/null"\n' "$port" "${name// /_}" >> "$work/urls.txt"
done < "$work/names.txt"
start=$(date +%s.%N)
timeout 600 curl -s --no-progress-meter --parallel --parallel-max $((cores * 2)) --config "$work/urls.txt" -w '%{http_code}\n' > "$work/codes.txt"
serve_seconds=$(awk -v s="$start" -v e="$(date +%s.%N)" 'BEGIN { print e - s }')
serve_rate=$(rate "$count" "$serve_seconds")
ok=$(grep -c '^200$' "$work/codes.txt" || true)
arts=$(metric greetcard_art_paintings_total)
echo "1. cards painted, $count distinct names ($arts arts painted), cold cache: service $serve_rate/s ($ok answered 200),"
echo "   greetcard-render --names -j $cores $cli_rate/s: ratio $(ratio "$serve_rate" "$cli_rate") (target >= 0.9)"
stop_server

# 2. and 3. Cached answers and 304s against nginx serving the same file.
start_server --threads "$cores"
curl -s -o "$work/ana.png" "http://127.0.0.1:$port/card/ana.png"
etag=$(curl -s -D - -o /dev/null "http://127.0.0.1:$port/card/ana.png" | awk 'tolower($1) == "etag:" { print $2 }' | tr -d '\r')
mkdir -p "$work/www/card" "$work/nginx"
cp "$work/ana.png" "$work/www/card/ana.png"
# nginx's workers run as another user: they must be able to read the file.
chmod a+rx "$work" "$work/www" "$work/www/card"
chmod a+r "$work/www/card/ana.png"
nginx_port=$((port + 1))
cat > "$work/nginx/nginx.conf" <<CONF
worker_processes auto;
pid $work/nginx/nginx.pid;
error_log $work/nginx/error.log;
daemon off;
events { worker_connections 1024; }
http {
  access_log off;
  sendfile on;
  client_body_temp_path $work/nginx;
  proxy_temp_path $work/nginx;
  fastcgi_temp_path $work/nginx;
  uwsgi_temp_path $work/nginx;
  scgi_temp_path $work/nginx;
  types { image/png png; }
  server { listen 127.0.0.1:$nginx_port; root $work/www; }
}
CONF
nginx -c "$work/nginx/nginx.conf" -p "$work/nginx" &
nginx_pid=$!
sleep 0.5
nginx_status=$(curl -s -o "$work/nginx.png" -w '%{http_code}' "http://127.0.0.1:$nginx_port/card/ana.png")
if [ "$nginx_status" != 200 ] || ! cmp -s "$work/nginx.png" "$work/ana.png"; then
  echo "serve_bench.sh: nginx does not serve the card (status $nginx_status)" >&2
  cat "$work/nginx/error.log" >&2
  exit 1
fi
nginx_etag=$(curl -s -D - -o /dev/null "http://127.0.0.1:$nginx_port/card/ana.png" | awk 'tolower($1) == "etag:" { print $2 }' | tr -d '\r')
wrk_args=(-t 2 -c 32 -d "${seconds}s" --timeout 10s)
serve_png=$(timeout $((seconds + 30)) wrk "${wrk_args[@]}" "http://127.0.0.1:$port/card/ana.png" | wrk_rate)
nginx_png=$(timeout $((seconds + 30)) wrk "${wrk_args[@]}" "http://127.0.0.1:$nginx_port/card/ana.png" | wrk_rate)
echo "2. cached PNG ($(stat -c %s "$work/ana.png") bytes): service $serve_png/s, nginx $nginx_png/s:" \
     "ratio $(ratio "$serve_png" "$nginx_png") (target >= 0.5)"
serve_304=$(timeout $((seconds + 30)) wrk "${wrk_args[@]}" -H "If-None-Match: $etag" "http://127.0.0.1:$port/card/ana.png" | wrk_rate)
nginx_304=$(timeout $((seconds + 30)) wrk "${wrk_args[@]}" -H "If-None-Match: $nginx_etag" "http://127.0.0.1:$nginx_port/card/ana.png" | wrk_rate)
echo "3. 304 answers: service $serve_304/s, nginx $nginx_304/s: ratio $(ratio "$serve_304" "$nginx_304") (target >= 0.5)"
kill "$nginx_pid"; wait "$nginx_pid" 2>/dev/null || true; nginx_pid=""
cache_bytes=$(metric greetcard_cache_bytes)
peak=$(peak_kb "$server_pid")
stop_server

# 4. /healthz while every painter paints cards at scale 4.
start_server --threads "$cores" --queue 100000 --cache-mb 0
( i=0; while :; do i=$((i + 1)); curl -s -o /dev/null "http://127.0.0.1:$port/card/busy$(printf '%s' "$i" | tr 0-9 a-j).png?scale=4" & 
  [ $((i % (cores * 2))) -eq 0 ] && wait; done ) &
busy_pid=$!
sleep 2
busy=$(metric greetcard_painters_busy)
p99=$(timeout $((seconds + 30)) wrk -t 1 -c 4 -d "${seconds}s" --latency "http://127.0.0.1:$port/healthz" | awk '$1 == "99%" { print $2 }')
kill "$busy_pid" 2>/dev/null || true; wait "$busy_pid" 2>/dev/null || true; busy_pid=""
echo "4. /healthz p99 with $busy of $cores painters busy: $p99 (target <= 50 ms)"
busy_peak=$(peak_kb "$server_pid")
stop_server

# 5. Memory.
echo "5. peak memory: $((peak / 1024)) MB after the cached runs, cache holding $(awk -v b="$cache_bytes" 'BEGIN { printf "%.1f", b / 1048576 }') MB;" \
     "$((busy_peak / 1024)) MB painting at scale 4 without a cache (target < 100 MB plus the cache)"
echo "machine load after: $(cut -d' ' -f1-3 /proc/loadavg)"
