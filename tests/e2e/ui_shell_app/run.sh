#!/usr/bin/env bash
# The real application under a virtual X display against the devserver stand-in: a
# stub xdg-open on PATH hands the sign-in address to headless Chromium, which continues
# on the devserver's page; the sign-in is started by a real click in the summary window
# (xdotool), the window is read back as pixels, and sign-out from the settings frame
# returns it to the sign-in screen. Prints one line per check, then "N passed, M failed".
#
#   run.sh <brisvale> <brisvale-devserver>
set -uo pipefail

# Without a display of its own, the script runs itself under one, with a D-Bus session.
if [[ -z "${DISPLAY:-}" ]]; then
  exec xvfb-run -a -s "-screen 0 1600x1000x24 -nolisten tcp" dbus-run-session -- bash "$0" "$@"
fi

app=$1
devserver=$2
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
scratch=$(mktemp -d /tmp/bv-ui-app.XXXXXX)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null; done
  wait 2>/dev/null
  rm -rf "$scratch"
}
trap cleanup EXIT

export HOME="$scratch/home" XDG_CONFIG_HOME="$scratch/config" XDG_DATA_HOME="$scratch/data"
export XDG_CACHE_HOME="$scratch/cache" XDG_RUNTIME_DIR="$scratch/runtime"
mkdir -p "$HOME" "$XDG_CONFIG_HOME" "$XDG_DATA_HOME" "$XDG_CACHE_HOME" "$scratch/bin"
mkdir -m 0700 "$XDG_RUNTIME_DIR"
printf '#!/bin/sh\necho "$1" >> "%s/opened.txt"\n' "$scratch" >"$scratch/bin/xdg-open"
chmod +x "$scratch/bin/xdg-open"
export PATH="$scratch/bin:$PATH" BRISVALE_DEV_CREDENTIAL_STORE=file BRISVALE_LOG=1 GDK_BACKEND=x11
unset ORT_DYLIB_PATH

passed=0
failed=0
ok() { echo "ok   $1"; passed=$((passed + 1)); }
fail() { echo "FAIL $1${2:+: $2}"; failed=$((failed + 1)); }
finish() {
  echo "$passed passed, $failed failed"
  ((failed == 0))
  exit
}

# Waits up to $2 seconds for the command $3... to succeed.
wait_for() {
  local what=$1 limit=$2
  shift 2
  for _ in $(seq $((limit * 10))); do
    "$@" && return 0
    sleep 0.1
  done
  fail "$what" "timed out"
  return 1
}

openbox >/dev/null 2>&1 &
pids+=($!)
"$devserver" --port 0 --port-file "$scratch/port" >"$scratch/devserver.log" 2>&1 &
pids+=($!)
wait_for "the devserver starts" 10 test -s "$scratch/port" || finish
export BACKEND_URL="http://127.0.0.1:$(cat "$scratch/port")"
"$app" >"$scratch/app.log" 2>&1 &
pids+=($!)

summary_window() { xdotool search --onlyvisible --name '^BrisVale$' 2>/dev/null | head -1; }
has_summary() { [[ -n "$(summary_window)" ]]; }
wait_for "the summary window shows" 30 has_summary || finish
window=$(summary_window)

# The colour of one pixel of the summary window's content, as "r,g,b".
pixel() {
  import -window "$window" -crop "1x1+$1+$2" -depth 8 txt:- 2>/dev/null |
    sed -n '2s/.*srgba\?(\([0-9]*\),\([0-9]*\),\([0-9]*\).*/\1,\2,\3/p'
}
is_lime() { [[ "$(pixel "$@")" =~ ^(2[0-4][0-9]),(2[2-5][0-9]),([0-9]{1,2}|1[0-2][0-9])$ ]]; }
not_lime() { ! is_lime "$@"; }
log_has() { grep -q "$1" "$scratch/app.log"; }
# With BV_SHOTS set, the window is saved there at each step, for looking at it.
shot() { [[ -z "${BV_SHOTS:-}" ]] || import -window "$window" "$BV_SHOTS/$1.png" 2>/dev/null; }

# The sign-in screen's Continue button: left column, below the heading.
button=(229 463)
wait_for "the signed-out summary window shows the lime Continue button" 20 is_lime "${button[@]}" &&
  ok "the signed-out summary window shows the sign-in screen"
shot signed-out

xdotool mousemove --window "$window" "${button[@]}" click 1
wait_for "the app opens the sign-in page" 15 test -s "$scratch/opened.txt" && ok "a click on Continue opens the sign-in page"
node "$here/continue.mjs" "$(head -1 "$scratch/opened.txt")" >"$scratch/browser.log" 2>&1 &&
  ok "the devserver's page completes the sign-in" || fail "the devserver's page completes the sign-in" "$(cat "$scratch/browser.log")"
wait_for "the sign-in succeeds" 20 log_has "sign_in_with_browser: success" && ok "sign_in_with_browser succeeds"
wait_for "the summary window switches to signed-in content" 20 not_lime "${button[@]}" &&
  ok "the summary window switches to signed-in content"

# The hub stand-in's "Settings" button, then the settings frame's "Sign out".
sleep 1
shot signed-in
xdotool mousemove --window "$window" 657 405 click 1
sleep 1.5
shot settings
xdotool mousemove --window "$window" 51 631 click 1
wait_for "sign-out closes the assist bar window" 20 log_has "sign_out: closed main" && ok "sign-out from the settings frame signs out"
wait_for "the summary window returns to the sign-in screen" 20 is_lime "${button[@]}" &&
  ok "the summary window returns to the sign-in screen"
shot signed-out-again
grep -q "mark=auth_resolved user=no" "$scratch/app.log" && ok "start-up timing reaches the application log" ||
  fail "start-up timing reaches the application log"
finish
