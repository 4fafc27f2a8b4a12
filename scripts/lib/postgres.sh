# A private PostgreSQL server for tests: initdb into a temporary folder (as the
# unprivileged postgres user when we are root: the server refuses to run as root),
# listening on 127.0.0.1 only, on a free port. Source this file, then:
#   start_test_postgres   exports FLIPNOOK_TEST_POSTGRES (a libpq connection string)
#   stop_test_postgres    stops the server and removes its folder
# The server trusts local connections: it lives only as long as the test run.

_pg_bin() {
  local dir
  dir=$(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V | tail -1)
  [ -n "$dir" ] && [ -x "$dir/initdb" ] && echo "$dir"
}

_as_pg() {
  if [ "$(id -u)" = 0 ]; then runuser -u postgres -- "$@"; else "$@"; fi
}

start_test_postgres() {
  local bin port try
  bin=$(_pg_bin) || { echo "postgres: no PostgreSQL server installed (scripts/setup installs it)" >&2; return 1; }
  FLIPNOOK_PG_DIR=$(mktemp -d /tmp/flipnook-pg-XXXXXX)
  chmod 755 "$FLIPNOOK_PG_DIR"
  [ "$(id -u)" = 0 ] && chown postgres: "$FLIPNOOK_PG_DIR"
  _as_pg "$bin/initdb" -D "$FLIPNOOK_PG_DIR/data" -A trust -U flipnook --no-sync -E UTF8 >"$FLIPNOOK_PG_DIR/initdb.log" 2>&1 ||
    { cat "$FLIPNOOK_PG_DIR/initdb.log" >&2; return 1; }
  for try in 1 2 3 4 5; do
    port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
    if _as_pg "$bin/pg_ctl" -D "$FLIPNOOK_PG_DIR/data" -l "$FLIPNOOK_PG_DIR/server.log" -w -t 120 \
        -o "-k $FLIPNOOK_PG_DIR -p $port -c listen_addresses=127.0.0.1 -c max_connections=300" start >/dev/null; then
      export FLIPNOOK_TEST_POSTGRES="host=127.0.0.1 port=$port user=flipnook dbname=postgres"
      export FLIPNOOK_PG_BIN=$bin
      echo "postgres: test server on 127.0.0.1:$port"
      return 0
    fi
  done
  echo "postgres: the test server did not start:" >&2
  cat "$FLIPNOOK_PG_DIR/server.log" >&2
  return 1
}

stop_test_postgres() {
  [ -n "${FLIPNOOK_PG_DIR:-}" ] || return 0
  _as_pg "$FLIPNOOK_PG_BIN/pg_ctl" -D "$FLIPNOOK_PG_DIR/data" -m fast -w stop >/dev/null 2>&1 || true
  rm -rf "$FLIPNOOK_PG_DIR"
  unset FLIPNOOK_PG_DIR FLIPNOOK_TEST_POSTGRES
}
