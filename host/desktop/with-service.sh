# Plays with the ranking service and social-network stand-in (flipnook-service) running on
# loopback for the time of the game: SQLite in the player's data folder, a shared secret
# generated once and kept in the player's config.ini, which also points the game at the
# service. Sourced by scripts/play and by the installed `flipnook`, so both do the same.
#
#   flipnook_with_service RUN_GAME SERVICE [ARGS...]
#
# RUN_GAME: a command (or function) that starts the game with the arguments it is given;
# SERVICE: the flipnook-service program. ARGS go to the game, but for --no-service (play
# without the service: the online parts show "no connection"). --help and --version only
# ask the game. Returns the game's exit status; the service is stopped in every case.
flipnook_with_service() {
  local run_game=$1 service=$2
  shift 2
  local with_service=1 writable=${FLIPNOOK_WRITABLE_DIR:-} a
  local -a game_args=()
  while [ $# -gt 0 ]; do
    a=$1
    case "$a" in
      --no-service) with_service=0 ;;
      --help | -h | --version) with_service=0; game_args+=("$a") ;;
      --writable-dir) game_args+=("$a" "${2:-}"); writable=${FLIPNOOK_WRITABLE_DIR:-${2:-}}; [ $# -gt 1 ] && shift ;;
      --writable-dir=*) game_args+=("$a"); writable=${FLIPNOOK_WRITABLE_DIR:-${a#--writable-dir=}} ;;
      *) game_args+=("$a") ;;
    esac
    shift
  done
  if [ "$with_service" = 0 ] || [ ! -x "$service" ]; then
    [ "$with_service" = 0 ] || echo "flipnook: $service is missing; playing without the ranking service" >&2
    # --help lists this flag too.
    FLIPNOOK_LAUNCHER_FLAGS=$'--no-service\tplay without the ranking service (online parts show "no connection")' \
      "$run_game" "${game_args[@]}"
    return
  fi

  # The player's folder, found the way the game finds it (a relative XDG_DATA_HOME is
  # ignored; ~ falls back to the password database).
  if [ -z "$writable" ]; then
    local data=${XDG_DATA_HOME:-}
    case "$data" in /*) ;; *) data=~/.local/share ;; esac
    writable=$data/flipnook
  fi
  local config="$writable/config.ini"
  # config.ini must be the player's own: it holds the secret, and it is rewritten below.
  if [ -e "$config" ] && { [ ! -O "$config" ] || [ ! -w "$config" ]; }; then
    echo "flipnook: $config belongs to $(stat -c %U "$config" 2>/dev/null || echo another user) or cannot be written, so the ranking service cannot be set up; playing without it (give it back with: sudo chown $(id -un) '$config')" >&2
    "$run_game" "${game_args[@]}"
    return
  fi
  if ! mkdir -p "$writable/service" 2>/dev/null || [ ! -w "$writable/service" ]; then
    echo "flipnook: cannot write to $writable/service; playing without the ranking service" >&2
    "$run_game" "${game_args[@]}"
    return
  fi

  # The game's addresses: set here at each start (the port changes), unless the player set
  # their own (a service elsewhere on the home network, docs/SERVICE.md). What was set here
  # last is recorded beside the service's data; without that record, only the loopback
  # addresses this launcher always wrote count as its own.
  local state="$writable/service/launcher-addresses" set_ranking=1 set_picture=1 value recorded
  value=$(_flipnook_config_value "$config" ranking_url)
  if [ -n "$value" ]; then
    recorded=$(_flipnook_config_value "$state" ranking_url)
    if [ -f "$state" ] && [ "$value" != "$recorded" ]; then set_ranking=0; fi
    if [ ! -f "$state" ] && ! [[ $value =~ ^http://127\.0\.0\.1:[0-9]+/api/$ ]]; then set_ranking=0; fi
  fi
  value=$(_flipnook_config_value "$config" picture_url)
  if [ -n "$value" ]; then
    recorded=$(_flipnook_config_value "$state" picture_url)
    if [ -f "$state" ] && [ "$value" != "$recorded" ]; then set_picture=0; fi
    if [ ! -f "$state" ] && ! [[ $value =~ ^http://127\.0\.0\.1:[0-9]+/social/$ ]]; then set_picture=0; fi
  fi

  # The shared secret: the player's own if config.ini has one, else made once and kept
  # there (readable by the player only). Handed to the service and to awk through their
  # environment only, never on a command line, never printed.
  local secret
  secret=$(_flipnook_config_value "$config" ranking_secret)
  if [ -z "$secret" ]; then
    secret=$(LC_ALL=C tr -dc 'A-Za-z0-9' </dev/urandom | head -c 25 || true)
  fi

  if [ "$set_ranking" = 0 ] && [ "$set_picture" = 0 ]; then
    echo "flipnook: config.ini sets its own ranking_url and picture_url; using that service" >&2
    FLIPNOOK_JAVA_OPTS="${FLIPNOOK_JAVA_OPTS:-} -Dflipnook.facebook=service" "$run_game" "${game_args[@]}"
    return
  fi

  _flipnook_run=$(mktemp -d "${TMPDIR:-/tmp}/flipnook-play-XXXXXX")
  FLIPNOOK_SERVICE_SECRET=$secret "$service" --data-dir "$writable/service" --port 0 \
    --port-file "$_flipnook_run/port" >>"$writable/service/service.log" 2>&1 &
  _flipnook_service_pid=$!
  _flipnook_game_pid=
  trap _flipnook_stop_service EXIT
  # A signal to this script ends the game first; the service stops on the way out.
  trap '_flipnook_signal 129' HUP
  trap '_flipnook_signal 130' INT
  trap '_flipnook_signal 143' TERM
  local _
  for _ in $(seq 300); do
    [ -s "$_flipnook_run/port" ] && break
    kill -0 "$_flipnook_service_pid" 2>/dev/null || break
    sleep 0.1
  done
  if [ ! -s "$_flipnook_run/port" ]; then
    echo "flipnook: the ranking service did not start (see $writable/service/service.log); playing without it" >&2
    _flipnook_stop_service
    "$run_game" "${game_args[@]}"
    return
  fi
  local port
  port=$(cat "$_flipnook_run/port")
  local ranking_url="http://127.0.0.1:$port/api/" picture_url="http://127.0.0.1:$port/social/"
  [ "$set_ranking" = 1 ] || ranking_url=
  [ "$set_picture" = 1 ] || picture_url=

  # Point the game at the service; every other line of config.ini stays as it was.
  (
    umask 077
    local tmp
    tmp=$(mktemp "$config.XXXXXX") || exit 1
    [ -e "$config" ] || : >"$config"
    FLIPNOOK_SECRET=$secret FLIPNOOK_RANKING_URL=$ranking_url FLIPNOOK_PICTURE_URL=$picture_url awk '
      BEGIN {
        set["ranking_secret"] = ENVIRON["FLIPNOOK_SECRET"]
        if (ENVIRON["FLIPNOOK_RANKING_URL"] != "") set["ranking_url"] = ENVIRON["FLIPNOOK_RANKING_URL"]
        if (ENVIRON["FLIPNOOK_PICTURE_URL"] != "") set["picture_url"] = ENVIRON["FLIPNOOK_PICTURE_URL"]
      }
      {
        eq = index($0, "=")
        if (eq > 0 && $0 !~ /^[[:space:]]*#/) {
          key = substr($0, 1, eq - 1)
          gsub(/^[[:space:]]+|[[:space:]]+$/, "", key)
          if (key in set) next
        }
        print
      }
      END { for (key in set) print key "=" set[key] }' "$config" >"$tmp" && mv "$tmp" "$config" ||
      { rm -f "$tmp"; exit 1; }
    printf 'ranking_url=%s\npicture_url=%s\n' "$ranking_url" "$picture_url" >"$state"
  ) || echo "flipnook: cannot update $config; the online parts may not find the service" >&2

  # The game runs as a child so that a signal here reaches it; its input stays ours.
  FLIPNOOK_JAVA_OPTS="${FLIPNOOK_JAVA_OPTS:-} -Dflipnook.facebook=service" "$run_game" "${game_args[@]}" <&0 &
  _flipnook_game_pid=$!
  local status=0
  wait "$_flipnook_game_pid" || status=$?
  _flipnook_game_pid=
  return "$status"
}

_flipnook_stop_service() {
  if [ -n "${_flipnook_service_pid:-}" ]; then
    kill "$_flipnook_service_pid" 2>/dev/null && wait "$_flipnook_service_pid" 2>/dev/null || true
    _flipnook_service_pid=
  fi
  [ -z "${_flipnook_run:-}" ] || rm -rf "$_flipnook_run"
  _flipnook_run=
}

_flipnook_signal() {
  if [ -n "${_flipnook_game_pid:-}" ]; then
    kill -TERM "$_flipnook_game_pid" 2>/dev/null || true
    wait "$_flipnook_game_pid" 2>/dev/null || true
  fi
  exit "$1"
}

# The value of KEY in a key = value FILE (the last line that sets it; spaces around it
# trimmed), empty when none.
_flipnook_config_value() {
  [ -r "$1" ] || return 0
  sed -n "s/^[[:space:]]*$2[[:space:]]*=[[:space:]]*//p" "$1" 2>/dev/null | tail -1 | sed 's/[[:space:]]*$//'
}
