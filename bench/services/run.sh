#!/usr/bin/env bash
# flipnook-service under load from wrk on loopback, on SQLite and on PostgreSQL:
# requests per second and p99 latency of "leaderboard" (top 50), "friends_leaderboard",
# "ranking" and "score", beside the trivial /health of the same server in the same run.
#
# Usage: bash bench/services/run.sh [BUILD_DIR]
#   PLAYERS (1000000)  FRIENDS_OF (2000 players with 200 friends each)
#   DURATION (10s per endpoint)  CONNECTIONS (32)  WRK_THREADS (4)  BACKENDS ("sqlite postgres")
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
backends=${BACKENDS:-sqlite postgres}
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
cleanup() {
  [ -n "$service_pid" ] && kill "$service_pid" 2>/dev/null && wait "$service_pid" 2>/dev/null || true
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

measure() { # backend endpoint file [post path]
  local line rps p99 bad c=$connections t=$wrk_threads
  case "$2" in *@light) c=$low_connections; t=$(( low_connections < wrk_threads ? low_connections : wrk_threads )) ;; esac
  line=$(wrk -t"$t" -c"$c" -d"$duration" -s "$here/replay.lua" \
    "http://127.0.0.1:$(cat "$work/port")" -- "$3" ${4:-} | grep '^RESULT')
  rps=$(sed 's/.*rps=\([0-9]*\).*/\1/' <<<"$line")
  p99=$(sed 's/.*p99_ms=\([0-9.]*\).*/\1/' <<<"$line")
  bad=$(sed 's/.*bad_status=\([0-9]*\).*/\1/' <<<"$line")
  [ "$bad" = 0 ] || echo "bench: $1 $2: $bad answers were not 200" >&2
  results+=("$1 $2 $rps $p99")
  printf '  %-20s %8s req/s   p99 %7s ms\n' "$2" "$rps" "$p99"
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
  measure "$backend" score "$work/score.txt" /api/score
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
  base=$(printf '%s\n' "${results[@]}" | awk -v b="$1" -v n="$base_name" '$1 == b && $2 == n {print $3}')
  printf '%-9s %-20s %10s %10s %12s\n' "$1" "$2" "$3" "$4" "$(awk -v a="$3" -v b="$base" 'BEGIN {printf "%.2f", a / b}')"
done
