#!/usr/bin/env bash
# The real application under a virtual X display against the devserver stand-in: a
# stub xdg-open on PATH hands the sign-in address to headless Chromium, which continues
# on the devserver's page; the sign-in is started by a real click in the summary window
# (xdotool), and sign-out by a real click in the settings frame. Each window's page is
# read and snapshotted through the development build's page probe (tools/probe.py), and
# the summary window is also read back as screen pixels. Prints one line per check,
# then "N passed, M failed".
#
#   run.sh <brisvale> <brisvale-devserver>
# With BV_SHOTS set to a folder, the probe's snapshots are kept there: the summary
# window signed out and signed in in both themes, the settings frame, the reload screen.
set -uo pipefail

# The script runs itself under a display and a D-Bus session of its own: it starts a
# window manager and clicks with the real pointer, which must touch no other test's
# windows (CTest runs others beside it on the shared display).
if [[ "${BV_OWN_DISPLAY:-}" != 1 ]]; then
  export BV_OWN_DISPLAY=1
  exec xvfb-run -a -s "-screen 0 1600x1000x24 -nolisten tcp" dbus-run-session -- bash "$0" "$@"
fi

app=$1
devserver=$2
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
repo=$(cd "$here/../../.." && pwd)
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
mkdir -p "$HOME" "$XDG_CONFIG_HOME" "$XDG_DATA_HOME" "$XDG_CACHE_HOME" "$scratch/bin" "$scratch/shots"
mkdir -m 0700 "$XDG_RUNTIME_DIR"
printf '#!/bin/sh\necho "$1" >> "%s/opened.txt"\n' "$scratch" >"$scratch/bin/xdg-open"
chmod +x "$scratch/bin/xdg-open"
export PATH="$scratch/bin:$PATH" BRISVALE_DEV_CREDENTIAL_STORE=file BRISVALE_LOG=1 GDK_BACKEND=x11
export BRISVALE_PROBE_SOCKET="$XDG_RUNTIME_DIR/probe.sock"
unset ORT_DYLIB_PATH

passed=0
failed=0
ok() { echo "ok   $1"; passed=$((passed + 1)); }
fail() { echo "FAIL $1${2:+: $2}"; failed=$((failed + 1)); }
check() {
  local what=$1
  shift
  if "$@"; then ok "$what"; else fail "$what"; fi
}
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

# ---- The page probe ----------------------------------------------------------------

probe() { python3 "$repo/tools/probe.py" --timeout 20 "$@" 2>>"$scratch/probe.log"; }
# The JSON value of a script in a webview.
page() { probe eval "$1" "$2"; }
# Succeeds when the script's value in the webview is true.
page_true() { [[ "$(page "$1" "$2")" == "true" ]]; }
text_has() { page_true "$1" "document.body.innerText.includes($(printf '%s' "$2" | python3 -c 'import json,sys; print(json.dumps(sys.stdin.read()))'))"; }
# A point of the first button or link whose text is $2, as "x y" in page pixels: its
# centre, or with $3 that many pixels in from its left edge (clear of its label).
centre_of() {
  page "$1" "(() => { const el = [...document.querySelectorAll('button, a, [role=menuitem]')].find((e) => e.textContent.trim() === '$2' || e.getAttribute('aria-label') === '$2');
    if (!el) return null; const r = el.getBoundingClientRect(); const inset = ${3:-0};
    return Math.round(inset ? r.x + inset : r.x + r.width / 2) + ' ' + Math.round(r.y + r.height / 2); })()" | tr -d '"'
}
# A real click (xdotool) on the button, link or menu item whose text (or label) is $1 in
# the summary window.
click_text() {
  local at
  at=$(centre_of summary "$1")
  [[ -n "$at" && "$at" != null ]] || return 1
  # shellcheck disable=SC2086
  xdotool mousemove --window "$window" $at click 1
}
has_webview() { probe labels | grep -q "\"$1\""; }
window_visible() {
  probe labels | python3 -c 'import json, sys; sys.exit(0 if any(w["label"] == sys.argv[1] and w["visible"] for w in json.load(sys.stdin)) else 1)' "$1"
}
# Calls command $2 with the JSON arguments $3 from the page in webview $1, as the page's
# own scripts do; succeeds when the back end answers 200.
invoke_from() {
  [[ "$(page "$1" "fetch('ipc://localhost/$2', { method: 'POST', headers: { 'Content-Type': 'application/json' },
    body: JSON.stringify($3) }).then((reply) => reply.status)")" == 200 ]]
}
lacks_webview() { ! has_webview "$1"; }
# The page's events as it heard them from now on, kept in its session storage
# ("probe_events") so that they outlive a reload of the page.
record_events() {
  page "$1" "(() => { if (window.__probeRecording) return true; window.__probeRecording = true;
    const deliver = window.__BV__.ev;
    window.__BV__.ev = (text) => {
      const heard = JSON.parse(sessionStorage.getItem('probe_events') || '[]');
      heard.push(JSON.parse(text)); sessionStorage.setItem('probe_events', JSON.stringify(heard));
      return deliver(text); };
    return true; })()" >/dev/null
}
# The events page $1 sends from now on, kept in the shared local storage
# ("probe_sent_$1") so that they outlive the page. The bridge writes every call's
# arguments with JSON.stringify, an emit's as { event, payload }: that is where
# they are caught, whichever way the call then travels.
record_sent() {
  page "$1" "(() => { if (window.__probeSending) return true; window.__probeSending = true;
    const write = JSON.stringify;
    JSON.stringify = (value, ...rest) => {
      if (value !== null && typeof value === 'object' && typeof value.event === 'string' && 'payload' in value) {
        const sent = JSON.parse(localStorage.getItem('probe_sent_$1') || '[]');
        sent.push({ event: value.event, payload: value.payload });
        localStorage.setItem('probe_sent_$1', write(sent));
      }
      return write(value, ...rest); };
    return true; })()" >/dev/null
}
# Whether page $1, read from page $2, sent event $3 with payload $4 (JSON).
sent() {
  page_true "$2" "JSON.parse(localStorage.getItem('probe_sent_$1') || '[]').some((e) => e.event === '$3' &&
    JSON.stringify(e.payload) === JSON.stringify($4))"
}
events_of() { page "$1" "JSON.parse(sessionStorage.getItem('probe_events') || '[]')"; }
# Whether the page heard event $2 (with payload $3, JSON, when given).
heard() {
  page_true "$1" "JSON.parse(sessionStorage.getItem('probe_events') || '[]').some((e) => e.event === '$2' &&
    ${3:+JSON.stringify(e.payload) === JSON.stringify($3) &&} true)"
}
# Sets the theme the way another window's settings change arrives (a storage event).
set_theme() {
  page summary "(() => { localStorage.setItem('theme', '$1');
    window.dispatchEvent(new StorageEvent('storage', { key: 'theme', newValue: '$1', storageArea: localStorage }));
    return true; })()" >/dev/null
}
theme_is() {
  page_true summary "document.documentElement.classList.contains('$1') && !document.documentElement.classList.contains('theme-transitioning')"
}
# A probe snapshot of a webview, checked to be a PNG of the webview's size.
snapshot() {
  local label=$1 name=$2 out="$scratch/shots/$2.png" size
  probe snapshot "$label" "$out" || return 1
  size=$(page "$label" "innerWidth + 'x' + innerHeight" | tr -d '"')
  python3 - "$out" "$size" <<'EOF' || return 1
import struct, sys
data = open(sys.argv[1], "rb").read(24)
width, height = struct.unpack(">II", data[16:24])
sys.exit(0 if data[:8] == b"\x89PNG\r\n\x1a\n" and f"{width}x{height}" == sys.argv[2] else 1)
EOF
  [[ -z "${BV_SHOTS:-}" ]] || cp "$out" "$BV_SHOTS/$name.png"
}

# ---- Start --------------------------------------------------------------------------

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

wait_for "the probe listens" 10 test -S "$BRISVALE_PROBE_SOCKET" || finish
check "the probe's socket is private to its user (0600)" \
  test "$(stat -c '%a %u' "$BRISVALE_PROBE_SOCKET")" = "600 $(id -u)"
check "the probe lists the main and summary webviews" has_webview main
has_webview summary || fail "the probe lists the summary webview"

# The colour of one pixel of the summary window's content, as "r,g,b".
pixel() {
  import -window "$window" -crop "1x1+$1+$2" -depth 8 txt:- 2>/dev/null |
    sed -n '2s/.*srgba\?(\([0-9]*\),\([0-9]*\),\([0-9]*\).*/\1,\2,\3/p'
}
is_lime() { [[ "$(pixel "$@")" =~ ^(2[0-4][0-9]),(2[2-5][0-9]),([0-9]{1,2}|1[0-2][0-9])$ ]]; }
not_lime() { ! is_lime "$@"; }
log_has() { grep -q "$1" "$scratch/app.log"; }

# ---- Signed out ---------------------------------------------------------------------

wait_for "the summary page shows the sign-in screen" 20 text_has summary "Welcome to BrisVale" &&
  ok "the summary page shows the sign-in screen"
# The Continue button's centre, from the page, checked as screen pixels.
read -r -a button <<<"$(centre_of summary Continue 8)"
if ((${#button[@]} == 2)); then
  wait_for "the Continue button is lime on screen" 20 is_lime "${button[@]}" &&
    ok "the Continue button is lime on screen"
else
  fail "the summary page has a Continue button"
fi
# Signed out, the assist bar's page renders nothing inside its window frame.
check "the signed-out main page shows nothing" page_true main \
  "document.querySelector('.bv-window--main') !== null && document.querySelector('.bv-window--main').childElementCount === 0"

set_theme light
wait_for "the summary page takes the light theme" 10 theme_is light && snapshot summary summary-signed-out-light &&
  ok "snapshot: the signed-out summary window, light"
set_theme dark
wait_for "the summary page takes the dark theme" 10 theme_is dark && snapshot summary summary-signed-out-dark &&
  ok "snapshot: the signed-out summary window, dark"

# ---- Sign-in ------------------------------------------------------------------------

record_events summary
record_events main
click_text Continue || fail "a click on Continue" "no button"
wait_for "the app opens the sign-in page" 15 test -s "$scratch/opened.txt" && ok "a click on Continue opens the sign-in page"
node "$here/continue.mjs" "$(head -1 "$scratch/opened.txt")" >"$scratch/browser.log" 2>&1 &&
  ok "the devserver's page completes the sign-in" || fail "the devserver's page completes the sign-in" "$(cat "$scratch/browser.log")"
wait_for "the sign-in succeeds" 20 log_has "sign_in_with_browser: success" && ok "sign_in_with_browser succeeds"

signed_in_summary() { text_has summary "Recent meetings" && ! text_has summary "Welcome to BrisVale"; }
wait_for "the summary page switches to signed-in content" 20 signed_in_summary &&
  ok "the summary page switches to signed-in content"
if ((${#button[@]} == 2)); then
  wait_for "the summary window's pixels leave the sign-in screen" 20 not_lime "${button[@]}" &&
    ok "the summary window's pixels leave the sign-in screen"
fi
wait_for "the main page switches to the assist bar" 20 page_true main "document.querySelector('main.bv-meeting') !== null" &&
  ok "the main page switches to the assist bar"
check "the main page heard auth:logged_in" heard main auth:logged_in

wait_for "the signed-in summary page takes the dark theme" 10 theme_is dark &&
  snapshot summary summary-signed-in-dark && ok "snapshot: the signed-in summary window, dark"
set_theme light
wait_for "the signed-in summary page takes the light theme" 10 theme_is light &&
  snapshot summary summary-signed-in-light && ok "snapshot: the signed-in summary window, light"
set_theme dark
wait_for "the summary page returns to the dark theme" 10 theme_is dark

# The assist bar's window stays hidden until it is asked for; shown by its own command,
# its page is read and snapshotted, then the summary window is brought back.
invoke_from main show_main_window '{ alwaysOnTop: false, startCapture: false }' || fail "show_main_window answers"
wait_for "the assist bar's window shows" 10 window_visible main &&
  wait_for "the assist bar reads ready" 10 text_has main "Start meeting" &&
  ok "the assist bar's window shows the ready bar" && snapshot main assist-bar-signed-in &&
  ok "snapshot: the assist bar, signed in"
invoke_from summary show_summary_window '{ force: true }' || fail "show_summary_window answers"
wait_for "the summary window shows again" 10 window_visible summary

# ---- Settings frame and the reload screen --------------------------------------------

shows_button() { local at; at=$(centre_of summary "$1"); [[ -n "$at" && "$at" != null ]]; }
# A first sign-in opens the product walkthrough over the meetings hub; the user skips it,
# and it stays away.
wait_for "the walkthrough opens over the hub" 10 shows_button Skip &&
  ok "the walkthrough opens over the hub"
click_text "Skip" || fail "a click on Skip" "no button"
wait_for "the walkthrough is skipped for good" 10 page_true summary \
  "localStorage.getItem('onboarding_completed') === 'true' && !document.body.classList.contains('bv-tour-active')" &&
  ok "the walkthrough is skipped for good"

click_text "Account menu" || fail "a click on the account menu" "no button"
wait_for "the account menu opens" 10 shows_button Settings
sleep 0.3 # the menu's entrance transition
click_text Settings || fail "a click on Settings" "no button"
settings_frame() { text_has summary "Sign out" && text_has summary "Quit Brisvale"; }
wait_for "the settings frame shows" 20 settings_frame && ok "the settings frame shows with Sign out and Quit Brisvale"
sleep 0.4 # the page's own entrance transition
snapshot summary settings-frame && ok "snapshot: the settings frame"

# A page whose script cannot load (scripts refused from now on) shows the reload screen.
page summary "(() => { const policy = document.createElement('meta'); policy.httpEquiv = 'Content-Security-Policy';
  policy.content = \"script-src 'none'\"; document.head.appendChild(policy);
  [...document.querySelectorAll('a, button')].find((e) => e.textContent.trim() === 'Audio').click(); return true; })()" >/dev/null
wait_for "a page that fails to load shows the reload screen" 10 text_has summary "Something unexpected happened" &&
  ok "a page that fails to load shows the reload screen" && snapshot summary reload-screen && ok "snapshot: the reload screen"
click_text Reload || fail "a click on Reload" "no button"
wait_for "Reload restores the page" 20 text_has summary "Audio Settings" && ok "Reload restores the page"

# ---- Sign-out -----------------------------------------------------------------------

page summary "sessionStorage.removeItem('probe_events')" >/dev/null
record_events summary
record_sent main
click_text "Sign out" || fail "a click on Sign out" "no button"
wait_for "sign-out closes the assist bar window" 20 log_has "sign_out: closed main" && ok "sign-out from the settings frame signs out"
wait_for "the main page is destroyed" 20 lacks_webview main && ok "the main page is destroyed"
# The teardown's close request is refused for the assist bar: its page hears
# auth:logged_out, tells the other windows that no meeting runs, and destroys itself.
check "the summary page heard auth:logged_out" heard summary auth:logged_out
check "the main page sent the inactive meeting state" sent main summary meeting-state-changed \
  '{ active: false, live: false, conversationId: null, startedAt: null }'
wait_for "the summary page returns to the sign-in screen" 20 text_has summary "Welcome to BrisVale" &&
  ok "the summary page returns to the sign-in screen"
if ((${#button[@]} == 2)); then
  wait_for "the Continue button is lime on screen again" 20 is_lime "${button[@]}" &&
    ok "the Continue button is lime on screen again"
fi
snapshot summary summary-signed-out-again && ok "snapshot: the summary window signed out again"
grep -q "mark=auth_resolved user=no" "$scratch/app.log" && ok "start-up timing reaches the application log" ||
  fail "start-up timing reaches the application log"
finish
