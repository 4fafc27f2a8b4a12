#!/usr/bin/env bash
# The launcher's service set-up (host/desktop/with-service.sh) with the real service and a
# stand-in for the game: what config.ini holds while the game runs, in a fresh folder, on a
# second start, with the player's own secret and addresses, and with a config.ini that is
# not the player's; and that the secret shows on no command line the launcher runs.
# Usage: with_service_test.sh SERVICE_BINARY
set -euo pipefail
service=$1
launcher=$(cd "$(dirname "$0")/../../host/desktop" && pwd)/with-service.sh
dir=$(mktemp -d)
chmod 755 "$dir"
trap 'rm -rf "$dir"' EXIT
fail() { echo "with-service test: $1"; exit 1; }

# The tools the launcher runs, each recording its arguments.
mkdir "$dir/bin"
for tool in awk sed mv mktemp tail tr head cat stat rm mkdir seq sleep; do
  real=$(command -v "$tool")
  printf '#!/bin/sh\nprintf "%%s\\n" "$*" >>"%s/args"\nexec %s "$@"\n' "$dir" "$real" >"$dir/bin/$tool"
  chmod +x "$dir/bin/$tool"
done

# The game: keeps config.ini as it saw it and asks the service it names for a rank, with
# a pass made from the secret there ("no service" when there is none).
game() {
  cp "$FLIPNOOK_WRITABLE_DIR/config.ini" "$dir/seen.ini" 2>/dev/null || : >"$dir/seen.ini"
  printf '%s\n' "${FLIPNOOK_JAVA_OPTS:-}" >"$dir/opts"
  python3 - "$dir/seen.ini" >"$dir/answer" 2>&1 <<'PY' || true
import hashlib, sys, urllib.request
conf = {}
for line in open(sys.argv[1]):
    if "=" in line and not line.lstrip().startswith("#"):
        k, v = line.split("=", 1)
        conf[k.strip()] = v.strip()
pid = "100000000000001"
url = "%sranking/2/%s/183/%s" % (conf.get("ranking_url", ""), pid,
                                hashlib.sha1(("2" + pid + conf.get("ranking_secret", "") + "183").encode()).hexdigest())
try:
    print(urllib.request.urlopen(url, timeout=10).read().decode())
except Exception as e:
    print("no service: %s" % e)
PY
  return 0
}

play() { # FOLDER: the launcher on it, as the player would start it
  : >"$dir/answer"
  (PATH="$dir/bin:$PATH"; . "$launcher"; FLIPNOOK_WRITABLE_DIR=$1 flipnook_with_service game "$service") 2>"$dir/err" ||
    fail "the launcher failed: $(cat "$dir/err")"
}
value() { sed -n "s/^$1=//p" "$dir/seen.ini" | tail -1; }
ok_rank='{"rank":0,"score":0}'

# A fresh folder: a new 25-character secret and the local service's addresses, the
# player's alone.
mkdir "$dir/fresh"
play "$dir/fresh"
[ "$(cat "$dir/answer")" = "$ok_rank" ] || fail "fresh: the game did not reach the service: $(cat "$dir/answer")"
secret=$(value ranking_secret)
[[ $secret =~ ^[A-Za-z0-9]{25}$ ]] || fail "fresh: no 25-character secret"
[[ $(value ranking_url) =~ ^http://127\.0\.0\.1:[0-9]+/api/$ ]] || fail "fresh: ranking_url $(value ranking_url)"
[[ $(value picture_url) =~ ^http://127\.0\.0\.1:[0-9]+/social/$ ]] || fail "fresh: picture_url $(value picture_url)"
[ "$(stat -c %a "$dir/fresh/config.ini")" = 600 ] || fail "fresh: config.ini is not the player's only"
[ "$(stat -c %a "$dir/fresh/service/service.sqlite")" = 600 ] || fail "fresh: service.sqlite is not the player's only"
grep -q -- '-Dflipnook.facebook=service' "$dir/opts" || fail "fresh: the game does not use the stand-in"

# Again: the same secret, the addresses of the new service.
echo "sound=off" >>"$dir/fresh/config.ini"
play "$dir/fresh"
[ "$(cat "$dir/answer")" = "$ok_rank" ] || fail "again: the game did not reach the service: $(cat "$dir/answer")"
[ "$(value ranking_secret)" = "$secret" ] || fail "again: the secret changed"
[ "$(value sound)" = off ] || fail "again: another setting was lost"
if grep -qF "$secret" "$dir/args"; then fail "the secret was on a command line"; fi

# The player's own secret of another length is kept, and the service takes it.
mkdir "$dir/own"
printf 'ranking_secret = short\n' >"$dir/own/config.ini"
play "$dir/own"
[ "$(value ranking_secret)" = short ] || fail "own secret: replaced by $(value ranking_secret)"
[ "$(cat "$dir/answer")" = "$ok_rank" ] || fail "own secret: the service does not take it: $(cat "$dir/answer")"
if grep -qF "short" "$dir/args"; then fail "the player's secret was on a command line"; fi

# The player's own addresses (a service on the home network) are kept, and no local
# service starts; one of them alone is kept too.
mkdir "$dir/home"
printf 'ranking_url=http://192.0.2.7:8089/api/\npicture_url=http://192.0.2.7:8089/social/\nranking_secret=Home-network-secret-0123456\n' \
  >"$dir/home/config.ini"
play "$dir/home"
[ "$(value ranking_url)" = http://192.0.2.7:8089/api/ ] || fail "home: ranking_url rewritten"
[ "$(value picture_url)" = http://192.0.2.7:8089/social/ ] || fail "home: picture_url rewritten"
grep -q "sets its own ranking_url and picture_url" "$dir/err" || fail "home: no word of it: $(cat "$dir/err")"
[ ! -e "$dir/home/service/service.sqlite" ] || fail "home: a local service started"
grep -q -- '-Dflipnook.facebook=service' "$dir/opts" || fail "home: the game does not use the stand-in"
sed -i '/^picture_url=/d' "$dir/home/config.ini"
play "$dir/home"
[ "$(value ranking_url)" = http://192.0.2.7:8089/api/ ] || fail "home: ranking_url rewritten when picture_url was missing"
[[ $(value picture_url) =~ ^http://127\.0\.0\.1:[0-9]+/social/$ ]] || fail "home: picture_url not set"
play "$dir/home" # what was set here last is the launcher's to set again
[[ $(value picture_url) =~ ^http://127\.0\.0\.1:[0-9]+/social/$ ]] || fail "home: picture_url kept as the player's"

# A config.ini that belongs to someone else: a clear message, the game without the service.
if [ "$(id -u)" = 0 ]; then
  mkdir "$dir/theirs"
  printf 'sound=on\n' >"$dir/theirs/config.ini"
  chown 65534 "$dir/theirs/config.ini"
  play "$dir/theirs"
  grep -q "config.ini belongs to" "$dir/err" || fail "theirs: no clear message: $(cat "$dir/err")"
  if grep -q "cannot touch" "$dir/err"; then fail "theirs: a raw error"; fi
  grep -q "no service" "$dir/answer" || fail "theirs: $(cat "$dir/answer")"
fi
echo "with-service test: ok"
