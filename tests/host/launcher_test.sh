#!/usr/bin/env bash
# The desktop launcher end to end: the start script, the JVM, the native library, the
# frame loop on the Java main thread, a silent login answered through the host's
# callback queue, and a normal exit whose exit-time work stores the settings.
# Usage: launcher_test.sh BUILD_DIR
set -euo pipefail
build=$1
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
mkdir -p "$dir/data"
cat > "$dir/data/facebook-profile.properties" <<'PROFILE'
id=4242
name=Test
session=open
PROFILE
# Past the splash's silent login (0.5 s) and into the main screen (3 s).
printf 'wait 4\nquit\n' > "$dir/script.txt"

# A sanitizer build of the library needs its runtimes loaded first into the JVM.
preload=$(ldd "$build/libflipnook.so" | awk '/lib(asan|ubsan)\.so/ {print $3}' | tr '\n' ' ')
asan=${ASAN_OPTIONS:-detect_leaks=0:handle_segv=0:allow_user_segv_handler=1}

set +e
LD_PRELOAD="$preload" ASAN_OPTIONS="$asan" FLIPNOOK_WRITABLE_DIR="$dir/data" \
    "$build/flipnook" --headless --lang es --script "$dir/script.txt" >"$dir/out.txt" 2>&1
code=$?
set -e
fail() { echo "launcher test: $1"; echo "--- output"; cat "$dir/out.txt"; exit 1; }
[ "$code" = 0 ] || fail "exit code $code"
grep -q '^D/main: Flipnook' "$dir/out.txt" || fail "no start-up line"
grep -Eq '^D/Facebook: CallBack Address: [1-9][0-9]*$' "$dir/out.txt" || fail "the silent login never called back"
if grep -q 'ignored callback address' "$dir/out.txt"; then fail "a callback was refused"; fi
python3 - "$dir/data/settings.sqlite" <<'PY' || fail "the settings were not stored at exit"
import sqlite3, sys
db = sqlite3.connect(sys.argv[1])
text = repr([db.execute(f"select * from {t}").fetchall()
             for (t,) in db.execute("select name from sqlite_master where type='table'")])
sys.exit(0 if "tournamentDifficulty" in text else 1)
PY
# The texts' language: the system's (its variables, even for a locale this machine has
# not generated), a saved choice over it, and --lang over both.
kids_caption() { # LANG-like variables..., then the launcher's arguments after "--"
  local vars=() data=$dir/lang-data
  while [ "$1" != -- ]; do vars+=("$1"); shift; done
  shift
  printf 'wait 4\ndump %s\nquit\n' "$dir/lang.json" > "$dir/lang.txt"
  env -u LC_ALL -u LC_MESSAGES -u LANG -u LANGUAGE "${vars[@]}" LD_PRELOAD="$preload" ASAN_OPTIONS="$asan" \
    FLIPNOOK_WRITABLE_DIR="$data" "$build/flipnook" --headless --script "$dir/lang.txt" "$@" >"$dir/out.txt" 2>&1 ||
    fail "exit code $? with ${vars[*]} $*"
  python3 - "$dir/lang.json" <<'PY'
import json, sys
texts = []
def walk(n):
    if "text" in n: texts.append(n["text"])
    for c in n.get("children", []): walk(c)
walk(json.load(open(sys.argv[1], encoding="utf-8")))
print(next((t for t in texts if t in ("Family", "Семья", "Родина", "Familia", "かぞく", "Gezin", "משפחה")), "?"))
PY
}
mkdir -p "$dir/lang-data"
expect_caption() { [ "$1" = "$2" ] || fail "$3: the family button says \"$1\", not \"$2\""; }
expect_caption "$(kids_caption LANG=ru_RU.UTF-8 --)" "Семья" "LANG=ru_RU.UTF-8"
expect_caption "$(kids_caption LANG=de_DE.UTF-8 LANGUAGE=sw:uk:de --)" "Родина" "LANGUAGE=sw:uk:de"
expect_caption "$(kids_caption LC_ALL=nl_BE.UTF-8@euro LANG=ru_RU.UTF-8 --)" "Gezin" "LC_ALL over LANG"
expect_caption "$(kids_caption LANG=iw_IL.UTF-8 --)" "משפחה" "Hebrew's old code"
expect_caption "$(kids_caption LANG=sw_KE.UTF-8 --)" "Family" "a language without texts"
grep -q 'no texts for language "sw"; using English' "$dir/out.txt" || fail "no warning for sw"
python3 - "$dir/lang-data/settings.sqlite" <<'PY' || fail "cannot save a language"
import sqlite3, sys
db = sqlite3.connect(sys.argv[1])
(table,) = [t for (t,) in db.execute("select name from sqlite_master where type='table'")]
cols = [r[1] for r in db.execute(f"pragma table_info({table})")]
db.execute(f"insert or replace into {table} ({cols[0]}, {cols[1]}) values ('language', 'ja')")
db.commit()
PY
expect_caption "$(kids_caption LANG=ru_RU.UTF-8 --)" "かぞく" "a saved choice"
expect_caption "$(kids_caption LANG=ru_RU.UTF-8 -- --lang es)" "Familia" "--lang over a saved choice"

# One command line: the flag the launchers take is taken here too, and listed.
LD_PRELOAD="$preload" ASAN_OPTIONS="$asan" "$build/flipnook" --no-service --help >"$dir/help.txt" 2>&1 ||
  { cp "$dir/help.txt" "$dir/out.txt"; fail "--no-service --help failed"; }
grep -q -- '--no-service' "$dir/help.txt" || { cp "$dir/help.txt" "$dir/out.txt"; fail "--help does not list --no-service"; }
echo "launcher test: ok"
