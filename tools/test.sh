#!/usr/bin/env bash
# The test command: installs what is missing, builds the debug tree and runs every
# suite under a virtual X display and a private D-Bus session, each started here.
# Ends with the runners' own summary lines.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"

# The development cache (tools/dev_cache.sh) stays the user's when HOME later points
# at the run's scratch folder.
export BRISVALE_DEV_CACHE="${BRISVALE_DEV_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/brisvale-dev}"
bash tools/setup.sh
jobs=$(nproc)

# The module layering (no cycle between module libraries, no include of another
# module's detail/ header). Checked before the build and reported at once; the build
# and the suites still run so that one run shows every fault, and the run fails at
# the end.
layers=0
python3 tools/check_layers.py || layers=$?

# The compiler cache hashes paths relative to this checkout and not the working
# folder, so a clone in another folder (CI's) reuses the entries of the session's
# builds; the sloppiness lets it serve units built with the precompiled headers,
# and the inode cache spares it hashing those headers again for every unit. The
# CMake launcher sets the same; the rest of the user's ccache set-up is kept.
export CCACHE_BASEDIR="$root" CCACHE_NOHASHDIR=1 CCACHE_INODECACHE=true
export CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime

# The C++ build also builds the interface bundle it embeds (ui/dist).
cmake --preset debug >/dev/null
cmake --build --preset debug -j "$jobs"

# The in-app update end to end needs the application built with self-update and a
# signing key: a second tree (nearly all of it from the compiler cache) with a key
# pair made for it once.
update_tree=build/self-update
if [[ ! -s "$update_tree/signing/update.key" ]]; then
  mkdir -p -m 0700 "$update_tree/signing"
  minisign -G -W -f -p "$update_tree/signing/update.pub" -s "$update_tree/signing/update.key" >/dev/null
fi
cmake --preset debug -B "$update_tree" -DBRISVALE_SELF_UPDATE=ON \
  -DBRISVALE_UPDATE_PUBLIC_KEY="$(base64 -w0 "$update_tree/signing/update.pub")" \
  -DBRISVALE_UPDATE_SIGNING_KEY="$root/$update_tree/signing/update.key" >/dev/null
cmake --build "$update_tree" --target brisvale brisvale-devserver -j "$jobs"

# Tests never touch the real user's folders: every test program also makes a home of
# its own (tests/support/scratch_home.cpp), and the run fails when anything appears or
# changes in the real user's Brisvale folders (the logs, the settings and profiles, the
# cache, the diagnostics exports).
real_home=$HOME
real_data=${XDG_DATA_HOME:-$HOME/.local/share}
real_config=${XDG_CONFIG_HOME:-$HOME/.config}
real_cache=${XDG_CACHE_HOME:-$HOME/.cache}
real_home_state() (
  shopt -s nullglob
  for folder in "$real_data/Brisvale" "$real_config/io.brisvale.brisvale" \
    "$real_cache/io.brisvale.brisvale" "$real_home"/Downloads/Brisvale-audio-diagnostics-* \
    "$real_home"/Desktop/Brisvale-audio-diagnostics-* "$real_home"/Brisvale-audio-diagnostics-* \
    "$real_home"/Desktop/brisvale_debug_audio_*.wav; do
    if [[ -e "$folder" ]]; then find "$folder" -printf '%p %s %T@\n' 2>/dev/null || true; fi
  done | sort
)
real_home_before=$(real_home_state)
scratch=$(mktemp -d /tmp/brisvale-test.XXXXXX)
pulse_pid=
# On exit: the private sound server stopped and waited for, then the scratch
# folder removed. A process still ending (the daemon, a test's leftover child)
# may write into it while it goes, so the removal is tried again; the script's
# own status is kept whatever the clean-up meets.
clean_up() {
  local status=$?
  if [[ -n "$pulse_pid" ]] && kill "$pulse_pid" 2>/dev/null; then
    for _ in $(seq 50); do kill -0 "$pulse_pid" 2>/dev/null || break; sleep 0.1; done
  fi
  for _ in 1 2 3; do rm -rf "$scratch" 2>/dev/null && break; sleep 1; done
  [[ -e "$scratch" ]] && echo "test: could not remove $scratch" >&2
  exit "$status"
}
trap clean_up EXIT
export HOME="$scratch/home"
export XDG_CONFIG_HOME="$scratch/config" XDG_DATA_HOME="$scratch/data" XDG_CACHE_HOME="$scratch/cache"
export XDG_RUNTIME_DIR="$scratch/runtime"
# Temporary files too: what a test process cannot remove itself (a death test's
# child, a killed run) goes with the scratch.
export TMPDIR="$scratch/tmp"
mkdir -p "$HOME" "$XDG_CONFIG_HOME" "$XDG_DATA_HOME" "$XDG_CACHE_HOME" "$TMPDIR"
mkdir -m 0700 "$XDG_RUNTIME_DIR"
unset BRISVALE_LOG ORT_DYLIB_PATH

# A sound server: when none answers, a private PulseAudio daemon on the scratch
# runtime folder (native protocol only, two null sinks and a null source, no
# suspend on idle, no idle exit), stopped on exit. Tests that change the server
# start their own (tests/support/pulse_daemon.h).
if ! pactl info >/dev/null 2>&1; then
  unset PULSE_SERVER
  cat >"$scratch/test.pa" <<'PA'
load-module module-native-protocol-unix
load-module module-null-sink sink_name=brisvale_a rate=48000 channels=2
load-module module-null-sink sink_name=brisvale_b rate=44100 channels=2
load-module module-null-source source_name=brisvale_mic rate=48000 channels=1
set-default-sink brisvale_a
set-default-source brisvale_mic
PA
  if env -u DBUS_SESSION_BUS_ADDRESS -u DISPLAY \
      pulseaudio -n -F "$scratch/test.pa" --exit-idle-time=-1 --daemonize=yes \
      --log-target="file:$scratch/pulse.log"; then
    pulse_pid=$(cat "$XDG_RUNTIME_DIR/pulse/pid")
  else
    echo "test: no PulseAudio daemon; the tests that need one are skipped" >&2
  fi
fi

# The interface: types and lint, then its unit tests.
bash tools/ui.sh lint
bash tools/ui.sh test

# On a small machine most suites wait (for audio played in real time, a browser, a
# timer) more than they compute, so twice as many run at once as there are cores
# (pinned to two: the suites took 541 s instead of 783 s); from four cores on, one a core.
test_jobs=$((jobs < 4 ? jobs * 2 : jobs))
xvfb-run -a -s "-screen 0 1920x1080x24 -nolisten tcp" \
  dbus-run-session -- \
  ctest --preset debug -j "$test_jobs" --output-on-failure
xvfb-run -a -s "-screen 0 1920x1080x24 -nolisten tcp" \
  dbus-run-session -- \
  ctest --test-dir "$update_tree" -R '^self_update_app_xvfb$' --no-tests=error --output-on-failure

real_home_after=$(real_home_state)
if [[ "$real_home_after" != "$real_home_before" ]]; then
  echo "test: the suites wrote into the real user's Brisvale folders:" >&2
  diff <(echo "$real_home_before") <(echo "$real_home_after") | grep '^>' >&2 || true
  exit 1
fi

if ((layers != 0)); then
  echo "test: the layer check failed (tools/check_layers.py, output at the top)" >&2
  exit "$layers"
fi
