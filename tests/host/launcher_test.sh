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
# One command line: the flag the launchers take is taken here too, and listed.
LD_PRELOAD="$preload" ASAN_OPTIONS="$asan" "$build/flipnook" --no-service --help >"$dir/help.txt" 2>&1 ||
  { cp "$dir/help.txt" "$dir/out.txt"; fail "--no-service --help failed"; }
grep -q -- '--no-service' "$dir/help.txt" || { cp "$dir/help.txt" "$dir/out.txt"; fail "--help does not list --no-service"; }
echo "launcher test: ok"
