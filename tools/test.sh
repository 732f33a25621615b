#!/usr/bin/env bash
# The test command: installs what is missing, builds the debug tree and runs every
# suite under a virtual X display and a private D-Bus session, each started here.
# Ends with the runners' own summary lines.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"

bash tools/setup.sh
jobs=$(nproc)

# The C++ build also builds the interface bundle it embeds (ui/dist).
cmake --preset debug >/dev/null
cmake --build --preset debug -j "$jobs"

# Tests never touch the real user's folders.
scratch=$(mktemp -d /tmp/brisvale-test.XXXXXX)
trap 'rm -rf "$scratch"' EXIT
export HOME="$scratch/home"
export XDG_CONFIG_HOME="$scratch/config" XDG_DATA_HOME="$scratch/data" XDG_CACHE_HOME="$scratch/cache"
export XDG_RUNTIME_DIR="$scratch/runtime"
mkdir -p "$HOME" "$XDG_CONFIG_HOME" "$XDG_DATA_HOME" "$XDG_CACHE_HOME"
mkdir -m 0700 "$XDG_RUNTIME_DIR"
unset BRISVALE_LOG ORT_DYLIB_PATH

# The interface: types and lint, then its unit tests.
bash tools/ui.sh lint
bash tools/ui.sh test

xvfb-run -a -s "-screen 0 1920x1080x24 -nolisten tcp" \
  dbus-run-session -- \
  ctest --preset debug -j "$jobs" --output-on-failure
