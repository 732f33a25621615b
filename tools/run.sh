#!/usr/bin/env bash
# The run command: installs what is missing, builds the development build and starts it.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"

bash tools/setup.sh
cmake --preset debug >/dev/null
cmake --build --preset debug -j "$(nproc)" --target brisvale
exec "$root/build/debug/brisvale" "$@"
