#!/usr/bin/env bash
# Two builds of flipnook-service side by side on SQLite, pass by pass in turns (A, B, A,
# B, ...), so that both see the same load of a shared machine: the medians of requests per
# second, p99 and CPU time of the service per request (less moved by the machine's other
# work) of the passes of bench/services/run.sh, and of "ranking" beside writes. Each binary has its own copy of the same
# database, so both "score" passes send new bests.
#
# Usage: bash bench/services/compare.sh BASELINE_BINARY [BUILD_DIR]
#   PLAYERS (1000000)  FRIENDS_OF (2000)  DURATION (5s)  ROUNDS (3)  CONNECTIONS (32)
#   LOW_CONNECTIONS (4)  WRK_THREADS (4)
set -euo pipefail
cd "$(dirname "$0")/../.."
[ $# -ge 1 ] || { echo "usage: bash bench/services/compare.sh BASELINE_BINARY [BUILD_DIR]" >&2; exit 2; }
baseline=$(realpath "$1")
build=$(cd "${2:-build}" && pwd)
here=$(pwd)/bench/services
players=${PLAYERS:-1000000}
friends_of=${FRIENDS_OF:-2000}
duration=${DURATION:-5s}
rounds=${ROUNDS:-3}
connections=${CONNECTIONS:-32}
low_connections=${LOW_CONNECTIONS:-4}
wrk_threads=${WRK_THREADS:-4}
for tool in "$baseline" "$build/flipnook-service" "$build/bench/services/service_bench_generate"; do
  [ -x "$tool" ] || { echo "bench: $tool is missing" >&2; exit 1; }
done

work=$(mktemp -d /tmp/flipnook-compare-XXXXXX)
FLIPNOOK_SERVICE_SECRET=$(LC_ALL=C tr -dc 'A-Za-z0-9' </dev/urandom | head -c 25 || true)
export FLIPNOOK_SERVICE_SECRET
pids=()
cleanup() {
  local p
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  for p in "${pids[@]}"; do wait "$p" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT
echo "/health" >"$work/health.txt"

"$build/bench/services/service_bench_generate" --sqlite "$work/a.sqlite" --players "$players" \
  --friends-of "$friends_of" --out "$work/" >/dev/null
cp "$work/a.sqlite" "$work/b.sqlite"
declare -A port pid
start() { # name binary database
  "$2" --database "$3" --port 0 --port-file "$work/$1.port" 2>>"$work/$1.log" &
  pids+=($!)
  pid[$1]=$!
  for _ in $(seq 600); do [ -s "$work/$1.port" ] && break; sleep 0.1; done
  port[$1]=$(cat "$work/$1.port")
}
start before "$baseline" "$work/a.sqlite"
start after "$build/flipnook-service" "$work/b.sqlite"

cpu_ticks() { awk '{print $14 + $15}' "/proc/$1/stat"; }
pass() { # name endpoint file connections [post path]: one wrk pass, "rps p99 cpu_us_per_request"
  local t=$wrk_threads before after line
  [ "$4" -lt "$t" ] && t=$4
  before=$(cpu_ticks "${pid[$1]}")
  line=$(wrk -t"$t" -c"$4" -d"$duration" -s "$here/replay.lua" "http://127.0.0.1:${port[$1]}" -- "$3" ${5:-} |
    sed -n 's/^RESULT rps=\([0-9]*\) p99_ms=\([0-9.]*\).*/\1 \2/p')
  after=$(cpu_ticks "${pid[$1]}")
  awk -v l="$line" -v a="$before" -v b="$after" -v hz="$(getconf CLK_TCK)" -v d="${duration%s}" \
    'BEGIN {split(l, f, " "); printf "%s %s %.1f\n", f[1], f[2], (b - a) / hz * 1e6 / (f[1] * d)}'
}
median() { sort -n | awk '{v[NR] = $1} END {print v[int((NR + 1) / 2)]}'; }

printf '%-20s %30s %30s %8s\n' pass "before: req/s, p99 ms, CPU us" "after: req/s, p99 ms, CPU us" "req/s"
row() { # label file connections [post path]
  local r name
  : >"$work/before.rows"
  : >"$work/after.rows"
  for r in $(seq "$rounds"); do
    for name in before after; do pass "$name" "$1" "$2" "$3" ${4:-} >>"$work/$name.rows"; done
  done
  local b a
  b=$(for k in 1 2 3; do cut -d' ' -f$k "$work/before.rows" | median; done | tr '\n' ' ')
  a=$(for k in 1 2 3; do cut -d' ' -f$k "$work/after.rows" | median; done | tr '\n' ' ')
  set -- $b $a "$5"
  printf '%-20s %14s %7s %7s %14s %7s %7s %8s\n' "$7" "$1" "$2" "$3" "$4" "$5" "$6" \
    "$(awk -v a="$4" -v b="$1" 'BEGIN {printf "%.2f", a / b}')"
}
row health "$work/health.txt" "$connections" "" health
row leaderboard "$work/leaderboard.txt" "$connections" "" leaderboard
row friends_leaderboard "$work/friends_leaderboard.txt" "$connections" "" friends_leaderboard
row ranking "$work/ranking.txt" "$connections" "" ranking
row health "$work/health.txt" "$low_connections" "" health@light
row ranking "$work/ranking.txt" "$low_connections" "" ranking@light
# "ranking" beside about 2,000 score writes a second to the same binary (20 connections,
# 10 ms between writes; each round on lines of its own, so all are new bests). Its CPU
# time per request includes the writes' (about 1,500 a second).
mixed_pass() { # name round: "rps p99 cpu_us_per_request" of the ranking pass
  wrk -t2 -c20 -d"$duration" -s "$here/replay.lua" "http://127.0.0.1:${port[$1]}" \
    -- "$work/mixed.$2.txt" /api/score slice 10 2 >/dev/null &
  local writer=$!
  pass "$1" ranking "$work/ranking.txt" "$connections"
  wait "$writer"
}
mixed_row() {
  : >"$work/before.rows"
  : >"$work/after.rows"
  local r name b a each
  each=$(( $(wc -l <"$work/mixed_score.txt") / rounds ))
  for r in $(seq "$rounds"); do
    sed -n "$(( (r - 1) * each + 1 )),$(( r * each ))p" "$work/mixed_score.txt" >"$work/mixed.$r.txt"
    for name in before after; do mixed_pass "$name" "$r" >>"$work/$name.rows"; done
  done
  b=$(for k in 1 2 3; do cut -d' ' -f$k "$work/before.rows" | median; done | tr '\n' ' ')
  a=$(for k in 1 2 3; do cut -d' ' -f$k "$work/after.rows" | median; done | tr '\n' ' ')
  set -- $b $a
  printf '%-20s %14s %7s %7s %14s %7s %7s %8s\n' ranking@mixed "$1" "$2" "$3" "$4" "$5" "$6" \
    "$(awk -v a="$4" -v b="$1" 'BEGIN {printf "%.2f", a / b}')"
}
mixed_row
# New bests once: a second pass of the same lines would change nothing.
rounds=1 row score "$work/score.txt" "$connections" /api/score score
echo "players=$players duration=$duration x $rounds rounds each, connections=$connections (@light: $low_connections)"
echo "machine: $(nproc) cores, load average $(cut -d' ' -f1-3 /proc/loadavg)"
