#!/usr/bin/env bash
# The run command: installs what is missing, builds the development build and starts
# it against the local stand-in for the back end (devserver) on a free loopback port,
# so the application works end to end without a network. Arguments go to brisvale.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"

bash tools/setup.sh
cmake --preset debug >/dev/null
cmake --build --preset debug -j "$(nproc)" --target brisvale brisvale-devserver

scratch=$(mktemp -d /tmp/brisvale-run.XXXXXX)
"$root/build/debug/brisvale-devserver" --port 0 --port-file "$scratch/port" >"$scratch/devserver.log" 2>&1 &
devserver=$!
trap 'kill "$devserver" 2>/dev/null; wait "$devserver" 2>/dev/null; rm -rf "$scratch"' EXIT

for _ in $(seq 100); do
  [[ -s "$scratch/port" ]] && break
  kill -0 "$devserver" 2>/dev/null || { cat "$scratch/devserver.log" >&2; exit 1; }
  sleep 0.1
done
[[ -s "$scratch/port" ]] || { echo "run: devserver did not start" >&2; exit 1; }
export BACKEND_URL="http://127.0.0.1:$(cat "$scratch/port")"
# The devserver also stands in for the Google Calendar API (development builds only).
export BRISVALE_GOOGLE_API_URL="$BACKEND_URL"
echo "run: back end stand-in at $BACKEND_URL"

"$root/build/debug/brisvale" "$@"
