#!/usr/bin/env bash
# Builds the release tree and runs every benchmark program in bench/, one after
# the other, each with its own output. Arguments go to every program; a first
# argument that is not an option is taken as the benchmark filter, so
#   tools/bench.sh Strict            runs the benchmarks whose names match "Strict"
#   tools/bench.sh --benchmark_repetitions=5
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"

if [[ ! -f .deps/STAMP ]]; then
  bash tools/setup.sh
fi

args=("$@")
if ((${#args[@]})) && [[ "${args[0]}" != -* ]]; then
  args[0]="--benchmark_filter=${args[0]}"
fi

cmake --preset release >/dev/null

targets=()
for src in bench/*_bench.cpp; do
  [[ -e "$src" ]] || continue
  targets+=("$(basename "$src" .cpp)")
done
if ((${#targets[@]} == 0)); then
  echo "bench: no benchmark programs in bench/"
  exit 0
fi

cmake --build --preset release -j "$(nproc)" --target "${targets[@]}"

# Some programs drive real windows: give them a virtual display when there is none.
display=()
if [[ -z "${DISPLAY:-}" ]]; then
  display=(xvfb-run -a -s "-screen 0 1920x1080x24 -nolisten tcp" dbus-run-session --)
fi

status=0
for target in "${targets[@]}"; do
  echo "== $target"
  "${display[@]}" "build/release/bench/$target" "${args[@]}" || status=1
done
# The interface's initial script (ui/dist, built with the release application) and its
# start-up in the real application.
echo "== ui_bundle"
python3 bench/ui_bundle.py || status=1
echo "== ui_startup"
bash bench/ui_startup.sh build/release/brisvale || status=1
# The interface's hot paths (ui/src/**/*.bench.ts) under Vitest's benchmark runner.
echo "== ui (vitest bench)"
bash tools/ui.sh install >/dev/null
(cd ui && node_modules/.bin/vitest bench --run) || status=1
# The real application in a live meeting (bench/*_bench.py): these read the pages through
# the development build's page probe, so they run an optimized build with the development
# seams (the optimized-dev preset). Skipped when a filter is given, as they hold no named
# benchmarks.
if ((${#args[@]} == 0)); then
  cmake --preset optimized-dev >/dev/null
  cmake --build --preset optimized-dev -j "$(nproc)" --target brisvale brisvale-devserver
  for script in bench/*_bench.py; do
    [[ -e "$script" ]] || continue
    echo "== $(basename "$script" .py)"
    python3 "$script" build/optimized-dev/brisvale build/optimized-dev/brisvale-devserver || status=1
  done
fi
exit "$status"
