#!/usr/bin/env bash
# flipnook-service under load from wrk on loopback, on SQLite and on PostgreSQL:
# requests per second and p99 latency of "leaderboard" (top 50), "friends_leaderboard",
# "ranking" and "score", beside the trivial /health of the same server in the same run.
# "score" sends fresh raises only (each line another player's new best). Then:
#   @mixed   "ranking" at full speed beside about 2,000 fresh score writes a second;
#   @locked  "leaderboard" and "ranking" (8 connections each) while 80 writers meet a
#            database whose write lock another program holds (their 503s are expected);
#   redis    when redis-server is installed: the same players in a sorted set, ZINCRBY
#            (a raise, appendfsync always) and ZREVRANK through redis-benchmark.
#
# Usage: bash bench/services/run.sh [BUILD_DIR]
#   PLAYERS (1000000)  FRIENDS_OF (2000 players with 200 friends each)
#   DURATION (10s per endpoint)  CONNECTIONS (32)  WRK_THREADS (4)  BACKENDS ("sqlite postgres redis")
#   POOL (32 PostgreSQL connections)  LOW_CONNECTIONS (4: a second, light-load pass of
#   /health and "ranking" for latency)
set -euo pipefail
cd "$(dirname "$0")/../.."
build=$(cd "${1:-build}" && pwd)
here=$(pwd)/bench/services
players=${PLAYERS:-1000000}
friends_of=${FRIENDS_OF:-2000}
duration=${DURATION:-10s}
connections=${CONNECTIONS:-32}
low_connections=${LOW_CONNECTIONS:-4}
wrk_threads=${WRK_THREADS:-4}
backends=${BACKENDS:-sqlite postgres redis}
for tool in "$build/flipnook-service" "$build/bench/services/service_bench_generate"; do
  [ -x "$tool" ] || { echo "bench: $tool is missing: build first (bash scripts/build)" >&2; exit 1; }
done
command -v wrk >/dev/null || { echo "bench: wrk is missing (scripts/setup installs it)" >&2; exit 1; }

work=$(mktemp -d /tmp/flipnook-bench-XXXXXX)
chmod 755 "$work"
FLIPNOOK_SERVICE_SECRET=$(LC_ALL=C tr -dc 'A-Za-z0-9' </dev/urandom | head -c 25 || true)
export FLIPNOOK_SERVICE_SECRET
source scripts/lib/postgres.sh
service_pid=
redis_pid=
cleanup() {
  [ -n "$service_pid" ] && kill "$service_pid" 2>/dev/null && wait "$service_pid" 2>/dev/null || true
  [ -n "$redis_pid" ] && kill "$redis_pid" 2>/dev/null && wait "$redis_pid" 2>/dev/null || true
  stop_test_postgres
  rm -rf "$work"
}
trap cleanup EXIT
echo "/health" >"$work/health.txt"
results=()

start_service() {
  rm -f "$work/port"
  "$build/flipnook-service" --port 0 --port-file "$work/port" "$@" 2>>"$work/service.log" &
  service_pid=$!
  for _ in $(seq 600); do [ -s "$work/port" ] && return 0; sleep 0.1; done
  echo "bench: the service did not start:" >&2
  cat "$work/service.log" >&2
  exit 1
}

wrk_result() { # connections threads file [post path|-] [spread|slice] [delay ms]: wrk's RESULT line
  wrk -t"$2" -c"$1" -d"$duration" -s "$here/replay.lua" "http://127.0.0.1:$(cat "$work/port")" \
    -- "$3" "${4:--}" "${5:-spread}" "${6:-0}" "$2" | grep '^RESULT'
}

field() { sed "s/.*[ ]$1=\([0-9.]*\).*/\1/" <<<"$2"; }

record() { # backend endpoint result-line [refusals expected]
  local rps p99 bad reused
  rps=$(field rps "$3")
  p99=$(field p99_ms "$3")
  bad=$(field bad_status "$3")
  reused=$(field reused "$3")
  if [ -z "${4:-}" ] && [ "$bad" != 0 ]; then echo "bench: $1 $2: $bad answers were not 200" >&2; fi
  if [ "$reused" != 0 ]; then echo "bench: $1 $2: $reused requests resent a line (not fresh raises)" >&2; fi
  results+=("$1 $2 $rps $p99")
  printf '  %-20s %8s req/s   p99 %7s ms%s\n' "$2" "$rps" "$p99" "${4:+   ($bad refused)}"
}

measure() { # backend endpoint file [post path] [spread|slice]
  local c=$connections t=$wrk_threads
  case "$2" in *@light) c=$low_connections; t=$(( low_connections < wrk_threads ? low_connections : wrk_threads )) ;; esac
  record "$1" "$2" "$(wrk_result "$c" "$t" "$3" "${4:-}" "${5:-}")"
}

mixed() { # backend: "ranking" at full speed beside about 2,000 fresh score writes a second
  # 20 connections, each waiting 10 ms before each write: at most 2,000 a second.
  wrk_result 20 2 "$work/mixed_score.txt" /api/score slice 10 >"$work/mixed_writes" &
  local writer=$! line
  line=$(wrk_result "$connections" "$wrk_threads" "$work/ranking.txt")
  wait "$writer"
  record "$1" ranking@mixed "$line"
  record "$1" score@mixed "$(cat "$work/mixed_writes")"
}

locked() { # backend: 80 writers on a database another program holds locked, reads beside them
  local holder line board
  case "$1" in
    sqlite)
      python3 -c 'import sqlite3, sys, time
c = sqlite3.connect(sys.argv[1], isolation_level=None)
c.execute("BEGIN IMMEDIATE")
print("locked", flush=True)
time.sleep(float(sys.argv[2]))' "$work/bench.sqlite" "$(( ${duration%s} + 5 ))" >"$work/lock" &
      ;;
    postgres)
      printf 'BEGIN;\nLOCK TABLE scores IN EXCLUSIVE MODE;\n\\echo locked\nSELECT pg_sleep(%s);\nCOMMIT;\n' \
        "$(( ${duration%s} + 5 ))" | "$FLIPNOOK_PG_BIN/psql" -q "$FLIPNOOK_TEST_POSTGRES" >"$work/lock" &
      ;;
  esac
  holder=$!
  for _ in $(seq 100); do grep -q locked "$work/lock" 2>/dev/null && break; sleep 0.1; done
  wrk_result 80 4 "$work/mixed_score.txt" /api/score >"$work/locked_writes" &
  local writers=$!
  wrk_result 8 2 "$work/leaderboard.txt" >"$work/locked_board" &
  board=$!
  line=$(wrk_result 8 2 "$work/ranking.txt")
  wait "$writers" "$board"
  record "$1" leaderboard@locked "$(cat "$work/locked_board")"
  record "$1" ranking@locked "$line"
  record "$1" score@locked "$(cat "$work/locked_writes")" refusals
  kill "$holder" 2>/dev/null || true
  wait "$holder" 2>/dev/null || true
}

redis_pass() { # the same players in a Redis sorted set, fsync on every write
  command -v redis-server >/dev/null || { echo "bench: redis-server is not installed: no Redis pass" >&2; return; }
  local port csv
  port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
  mkdir -p "$work/redis"
  redis-server --port "$port" --bind 127.0.0.1 --dir "$work/redis" --save '' --appendonly yes \
    --appendfsync always --daemonize no >"$work/redis/log" 2>&1 &
  redis_pid=$!
  for _ in $(seq 100); do redis-cli -p "$port" ping >/dev/null 2>&1 && break; sleep 0.1; done
  # Members as redis-benchmark names them (__rand_int__: 12 digits), scores as generated.
  python3 -c 'import random, sys
random.seed(1)
out = sys.stdout
for i in range(int(sys.argv[1])):
    out.write("ZADD lb %d %012d\n" % (max(1, round(random.gauss(600, 250))), i))' "$players" |
    redis-cli -p "$port" --pipe >/dev/null
  echo "== redis ($(redis-cli -p "$port" zcard lb) players)"
  for cmd in "ZINCRBY lb 1 __rand_int__" "ZREVRANK lb __rand_int__" "PING"; do
    csv=$(redis-benchmark -p "$port" -c "$connections" -n 300000 -r "$players" --csv $cmd | tail -1)
    # "test","rps","avg_latency_ms","min_latency_ms","p50_latency_ms","p95_latency_ms","p99_latency_ms",...
    local rps p99 name=${cmd%% *}
    rps=$(cut -d, -f2 <<<"$csv" | tr -d '"' | cut -d. -f1)
    p99=$(cut -d, -f7 <<<"$csv" | tr -d '"')
    results+=("redis ${name,,} $rps $p99")
    printf '  %-20s %8s req/s   p99 %7s ms\n' "${name,,}" "$rps" "$p99"
  done
  kill "$redis_pid"
  wait "$redis_pid" 2>/dev/null || true
  redis_pid=
}

run_backend() { # backend, then the service's storage flags
  local backend=$1
  shift
  start_service "$@"
  echo "== $backend"
  measure "$backend" health "$work/health.txt"
  for e in leaderboard friends_leaderboard ranking; do measure "$backend" "$e" "$work/$e.txt"; done
  measure "$backend" health@light "$work/health.txt"
  measure "$backend" ranking@light "$work/ranking.txt"
  measure "$backend" score "$work/score.txt" /api/score slice
  mixed "$backend"
  kill "$service_pid"
  wait "$service_pid" 2>/dev/null || true
  # A thread for each of the 96 connections of the locked pass.
  start_service "$@" --threads 160
  locked "$backend"
  kill "$service_pid"
  wait "$service_pid" 2>/dev/null || true
  service_pid=
}

for backend in $backends; do
  case "$backend" in
    sqlite)
      "$build/bench/services/service_bench_generate" --sqlite "$work/bench.sqlite" --players "$players" \
        --friends-of "$friends_of" --out "$work/"
      run_backend sqlite --database "$work/bench.sqlite"
      ;;
    postgres)
      start_test_postgres
      "$build/bench/services/service_bench_generate" --postgres "$FLIPNOOK_TEST_POSTGRES" --players "$players" \
        --friends-of "$friends_of" --out "$work/"
      run_backend postgres --postgres "$FLIPNOOK_TEST_POSTGRES" --pool "${POOL:-32}"
      stop_test_postgres
      ;;
    redis) redis_pass ;;
    *) echo "bench: unknown back end $backend" >&2; exit 2 ;;
  esac
done

echo
echo "players=$players friends_of=$friends_of duration=$duration connections=$connections (@light: $low_connections)"
echo "machine: $(nproc) cores, load average $(cut -d' ' -f1-3 /proc/loadavg)"
printf '%-9s %-20s %10s %10s %12s\n' backend endpoint "req/s" "p99 ms" "vs /health"
for r in "${results[@]}"; do
  set -- $r
  base_name=health
  case "$2" in *@light) base_name=health@light ;; esac
  [ "$1" != redis ] || base_name=ping
  base=$(printf '%s\n' "${results[@]}" | awk -v b="$1" -v n="$base_name" '$1 == b && $2 == n {print $3}')
  printf '%-9s %-20s %10s %10s %12s\n' "$1" "$2" "$3" "$4" "$(awk -v a="$3" -v b="$base" 'BEGIN {printf "%.2f", a / b}')"
done
