#!/usr/bin/env bash
# flipnook-service scaled out on one PostgreSQL: one instance reached directly, then 1, 2
# and 3 instances behind HAProxy with the set-up of services/deploy/haproxy.cfg, all on
# loopback: requests per second and p99 of "ranking", "leaderboard" (top 50) and
# "score" through each, and /health through the proxy (its own cost).
#
# Usage: bash bench/services/scale.sh [BUILD_DIR]
#   PLAYERS (200000)  DURATION (10s)  CONNECTIONS (32: under the proxy's 64 per address)
#   WRK_THREADS (4)  POOL (16 PostgreSQL connections per instance)  INSTANCES ("1 2 3")
set -euo pipefail
cd "$(dirname "$0")/../.."
build=$(cd "${1:-build}" && pwd)
here=$(pwd)/bench/services
players=${PLAYERS:-200000}
duration=${DURATION:-10s}
connections=${CONNECTIONS:-32}
wrk_threads=${WRK_THREADS:-4}
pool=${POOL:-16}
counts=${INSTANCES:-1 2 3}
haproxy=$(command -v haproxy || echo /usr/sbin/haproxy)
for tool in "$build/flipnook-service" "$build/bench/services/service_bench_generate" "$haproxy"; do
  [ -x "$tool" ] || { echo "bench: $tool is missing (build first; scripts/setup installs haproxy)" >&2; exit 1; }
done
command -v wrk >/dev/null || { echo "bench: wrk is missing (scripts/setup installs it)" >&2; exit 1; }

work=$(mktemp -d /tmp/flipnook-scale-XXXXXX)
chmod 755 "$work"
FLIPNOOK_SERVICE_SECRET=$(LC_ALL=C tr -dc 'A-Za-z0-9' </dev/urandom | head -c 25 || true)
export FLIPNOOK_SERVICE_SECRET
source scripts/lib/postgres.sh
pids=()
stop_all() {
  local p
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  for p in "${pids[@]}"; do wait "$p" 2>/dev/null || true; done
  pids=()
}
cleanup() {
  stop_all
  stop_test_postgres
  rm -rf "$work"
}
trap cleanup EXIT
echo "/health" >"$work/health.txt"
free_port() { python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'; }
wait_health() { # port
  for _ in $(seq 300); do
    curl -sf "http://127.0.0.1:$1/health" >/dev/null 2>&1 && return 0
    sleep 0.05
  done
  echo "bench: nothing answers on port $1" >&2
  cat "$work"/*.log >&2
  exit 1
}

ports=()
front=
start_instances() { # count: starts them (their ports in $ports)
  local i port
  ports=()
  for i in $(seq "$1"); do
    port=$(free_port)
    "$build/flipnook-service" --postgres "$FLIPNOOK_TEST_POSTGRES" --pool "$pool" --port "$port" \
      --max-per-address 0 >>"$work/service.log" 2>&1 &
    pids+=($!)
    ports+=("$port")
  done
  for port in "${ports[@]}"; do wait_health "$port"; done
}

start_proxy() { # HAProxy in front of $ports (its port in $front)
  local servers="" i=1 port
  front=$(free_port)
  for port in "${ports[@]}"; do
    servers+="    server s$i 127.0.0.1:$port"$'\n'
    i=$((i + 1))
  done
  FRONT="127.0.0.1:$front" SERVERS="$servers" python3 -c '
import os, sys
text = open(sys.argv[1]).read()
print(text.replace("@FRONT@", os.environ["FRONT"]).replace("@SERVERS@", os.environ["SERVERS"]))
' "$here/../../services/deploy/haproxy.cfg" >"$work/haproxy.cfg"
  "$haproxy" -db -f "$work/haproxy.cfg" >>"$work/haproxy.log" 2>&1 &
  pids+=($!)
  wait_health "$front"
}

results=()
measure() { # setup port endpoint file [post path]
  local line rps p99 bad
  line=$(wrk -t"$wrk_threads" -c"$connections" -d"$duration" -s "$here/replay.lua" \
    "http://127.0.0.1:$2" -- "$4" ${5:-} | grep '^RESULT')
  rps=$(sed 's/.*rps=\([0-9]*\).*/\1/' <<<"$line")
  p99=$(sed 's/.*p99_ms=\([0-9.]*\).*/\1/' <<<"$line")
  bad=$(sed 's/.*bad_status=\([0-9]*\).*/\1/' <<<"$line")
  [ "$bad" = 0 ] || echo "bench: $1 $3: $bad answers were not 200" >&2
  results+=("$1 $3 $rps $p99")
  printf '  %-12s %8s req/s   p99 %7s ms\n' "$3" "$rps" "$p99"
}

run_setup() { # name port
  echo "== $1"
  measure "$1" "$2" health "$work/health.txt"
  measure "$1" "$2" ranking "$work/ranking.txt"
  measure "$1" "$2" leaderboard "$work/leaderboard.txt"
  # 20,000 new bests, then the same lines again (they change nothing).
  measure "$1" "$2" score "$work/score.txt" /api/score
}

generate() { # fresh data for each set-up, so that its "score" pass sends new bests
  "$build/bench/services/service_bench_generate" --postgres "$FLIPNOOK_TEST_POSTGRES" --players "$players" \
    --friends-of 10 --out "$work/" >/dev/null
}

start_test_postgres
generate
start_instances 1
run_setup direct "${ports[0]}"
stop_all
for n in $counts; do
  generate
  start_instances "$n"
  start_proxy
  run_setup "haproxy+$n" "$front"
  stop_all
done

echo
echo "players=$players duration=$duration connections=$connections pool=$pool per instance (PostgreSQL on the same machine)"
echo "machine: $(nproc) cores, load average $(cut -d' ' -f1-3 /proc/loadavg)"
printf '%-12s %-12s %10s %10s\n' setup endpoint "req/s" "p99 ms"
for r in "${results[@]}"; do
  set -- $r
  printf '%-12s %-12s %10s %10s\n' "$1" "$2" "$3" "$4"
done
