#!/usr/bin/env bash
# Start-up of the interface in the real application: launches the app signed out
# (a scratch profile, a virtual display) several times and reads its "[StartupTiming]"
# lines from the application log. Figures, each from the page's own start:
#   summary ready     "step=ready total_ms_since_page_start=" (signed out, only the summary
#                     window declares itself ready)        goal <= 600 ms
#   main first paint  the assist bar's first render ("mark=before_render window=main"); its
#                     window starts hidden, so the page paints nothing before it is shown
#                                                          goal <= 300 ms
#   summary first contentful paint, from the page's paint timing, when the build carries
#   the page probe (development builds); shown for reference.
# The first launch warms the caches and is not counted.
#
#   ui_startup.sh <brisvale> [launches]      (default 6)
# Exit status 1 when a median misses its goal.
set -uo pipefail

if [[ -z "${DISPLAY:-}" ]]; then
  exec xvfb-run -a -s "-screen 0 1600x1000x24 -nolisten tcp" dbus-run-session -- bash "$0" "$@"
fi

app=$1
launches=${2:-6}
repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
scratch=$(mktemp -d /tmp/bv-ui-startup.XXXXXX)
wm=
cleanup() {
  [[ -z "$wm" ]] || kill "$wm" 2>/dev/null
  wait 2>/dev/null
  rm -rf "$scratch"
}
trap cleanup EXIT

export HOME="$scratch/home" XDG_CONFIG_HOME="$scratch/config" XDG_DATA_HOME="$scratch/data"
export XDG_CACHE_HOME="$scratch/cache" XDG_RUNTIME_DIR="$scratch/runtime"
mkdir -p "$HOME" "$XDG_CONFIG_HOME" "$XDG_DATA_HOME" "$XDG_CACHE_HOME"
mkdir -m 0700 "$XDG_RUNTIME_DIR"
# Nothing leaves the machine: the back end's address is a closed loopback port.
export BRISVALE_DEV_CREDENTIAL_STORE=file BRISVALE_LOG=1 GDK_BACKEND=x11 BACKEND_URL=http://127.0.0.1:9
export BRISVALE_PROBE_SOCKET="$XDG_RUNTIME_DIR/probe.sock"
unset ORT_DYLIB_PATH

openbox >/dev/null 2>&1 &
wm=$!

ready=()
main_paint=()
summary_fcp=()
for run in $(seq 0 "$launches"); do
  log="$scratch/app-$run.log"
  "$app" >"$log" 2>&1 &
  pid=$!
  for _ in $(seq 300); do
    grep -q "step=ready total_ms_since_page_start=" "$log" && break
    sleep 0.1
  done
  fcp=
  if [[ -S "$BRISVALE_PROBE_SOCKET" ]]; then
    fcp=$(python3 "$repo/tools/probe.py" --timeout 10 eval summary \
      "(performance.getEntriesByName('first-contentful-paint')[0] || {}).startTime" 2>/dev/null)
  fi
  kill "$pid" 2>/dev/null
  wait "$pid" 2>/dev/null
  r=$(sed -n 's/.*\[StartupTiming\] step=ready total_ms_since_page_start=\([0-9]*\).*/\1/p' "$log" | head -1)
  m=$(sed -n 's/.*\[StartupTiming\] mark=before_render window=main at=\([0-9]*\).*/\1/p' "$log" | head -1)
  if [[ -z "$r" || -z "$m" ]]; then
    echo "launch $run: no start-up timing in the log"
    tail -5 "$log"
    exit 1
  fi
  ((run == 0)) && continue
  ready+=("$r")
  main_paint+=("$m")
  [[ -z "$fcp" || "$fcp" == null ]] || summary_fcp+=("${fcp%.*}")
done

# Prints "name: median M ms, max X ms (goal <= G ms)" and fails when the median misses G.
report() {
  local name=$1 goal=$2
  shift 2
  python3 - "$name" "$goal" "$@" <<'PY'
import statistics, sys
name, goal, values = sys.argv[1], sys.argv[2], [int(v) for v in sys.argv[3:]]
median = statistics.median(values)
line = f"{name:34} median {median:6.0f} ms  max {max(values):5d} ms  ({len(values)} launches)"
if goal != "-":
    line += f"  goal <= {goal} ms: " + ("met" if median <= int(goal) else "MISSED")
print(line)
sys.exit(0 if goal == "-" or median <= int(goal) else 1)
PY
}
status=0
report "summary ready" 600 "${ready[@]}" || status=1
report "main first render (hidden window)" 300 "${main_paint[@]}" || status=1
((${#summary_fcp[@]} == 0)) || report "summary first contentful paint" - "${summary_fcp[@]}"
exit "$status"
