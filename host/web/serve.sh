# Serves the game's page with flipnook-service and opens it in the system browser; the
# service runs until Ctrl-C. Sourced by `scripts/play --web` (and the installed
# `flipnook --web`). The service keeps its data and the shared secret where the desktop
# game's service does (the player's data folder), so the desktop and the browsers of the
# home network share one family's rankings.
#
#   flipnook_serve_page SERVICE WEB_FOLDER [--bind ADDRESS] [--port N] [--web-host NAMES] [--no-open]
#
# --bind 0.0.0.0 (or the computer's address) lets the phones of the home network in; the
# default, 127.0.0.1, serves this computer only. --port: 8089 unless given (0: any free).
# --web-host: more names the phones reach this computer by (the router's, comma-separated).
flipnook_serve_page() {
  local service=$1 web=$2
  shift 2
  local bind=127.0.0.1 port=8089 open=1 names=
  while [ $# -gt 0 ]; do
    case "$1" in
      --bind) bind=${2:?--bind needs an address}; shift ;;
      --bind=*) bind=${1#--bind=} ;;
      --port) port=${2:?--port needs a number}; shift ;;
      --port=*) port=${1#--port=} ;;
      --web-host) names=${2:?--web-host needs names}; shift ;;
      --web-host=*) names=${1#--web-host=} ;;
      --no-open) open=0 ;;
      *) echo "flipnook: unknown flag $1 for --web (--bind ADDRESS, --port N, --web-host NAMES, --no-open)" >&2; return 2 ;;
    esac
    shift
  done
  case "$port" in '' | *[!0-9]*) echo "flipnook: --port must be a number" >&2; return 2 ;; esac
  [ -x "$service" ] || { echo "flipnook: $service is missing" >&2; return 1; }
  [ -f "$web/index.html" ] || { echo "flipnook: no page in $web (bash scripts/web)" >&2; return 1; }

  local data=${XDG_DATA_HOME:-}
  case "$data" in /*) ;; *) data=~/.local/share ;; esac
  local writable=${FLIPNOOK_WRITABLE_DIR:-$data/flipnook}
  mkdir -p "$writable/service"
  local config="$writable/config.ini" secret
  # The desktop game's secret when there is one; else a new one, kept the same way.
  secret=$(sed -n 's/^[[:space:]]*ranking_secret[[:space:]]*=[[:space:]]*\([!-~]\{25\}\)[[:space:]]*$/\1/p' "$config" 2>/dev/null | tail -1 || true)
  if [ -z "$secret" ]; then
    secret=$(LC_ALL=C tr -dc 'A-Za-z0-9' </dev/urandom | head -c 25 || true)
    (umask 077; touch "$config"; chmod 600 "$config"; printf 'ranking_secret=%s\n' "$secret" >>"$config")
  fi

  local run
  run=$(mktemp -d "${TMPDIR:-/tmp}/flipnook-web-XXXXXX")
  FLIPNOOK_SERVICE_SECRET=$secret "$service" --data-dir "$writable/service" --bind "$bind" --port "$port" \
    --port-file "$run/port" --web "$web" ${names:+--web-host "$names"} >>"$writable/service/service.log" 2>&1 &
  local pid=$!
  trap 'kill "$pid" 2>/dev/null; wait "$pid" 2>/dev/null; rm -rf "$run"' EXIT
  trap 'exit 130' INT
  trap 'exit 143' TERM
  local _
  for _ in $(seq 100); do
    [ -s "$run/port" ] && break
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  if [ ! -s "$run/port" ]; then
    echo "flipnook: the service did not start (see $writable/service/service.log; is port $port in use?)" >&2
    return 1
  fi
  port=$(cat "$run/port")
  local url="http://127.0.0.1:$port/"
  echo "flipnook: the game is at $url (Ctrl-C stops it)"
  if [ "$bind" != 127.0.0.1 ] && [ "$bind" != localhost ]; then
    local address
    for address in $(hostname -I 2>/dev/null); do
      case "$address" in *:*) ;; *) echo "flipnook: phones of the home network: http://$address:$port/" ;; esac
    done
  fi
  if [ "$open" = 1 ]; then
    if command -v xdg-open >/dev/null && { [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]; }; then
      # The address is one argument, never a shell word; the opener's output stays quiet.
      xdg-open "$url" </dev/null >/dev/null 2>&1 &
    else
      echo "flipnook: no desktop session to open a browser in; open $url yourself"
    fi
  fi
  wait "$pid"
}
