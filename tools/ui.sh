#!/usr/bin/env bash
# The web interface's commands (ui/), runnable from anywhere:
#   tools/ui.sh install   npm ci, only when node_modules is missing or older than package-lock.json
#   tools/ui.sh build     production bundle into ui/dist/, without the test transports
#   tools/ui.sh test      Vitest, one non-interactive run; extra arguments go to Vitest
#   tools/ui.sh lint      type check, then ESLint
# build, test and lint install first when needed.
set -euo pipefail

ui=$(cd "$(dirname "${BASH_SOURCE[0]}")/../ui" && pwd)
cd "$ui"
bin="$ui/node_modules/.bin"

install() {
  # npm writes node_modules/.package-lock.json on every install: it stamps what is there.
  local stamp=node_modules/.package-lock.json
  if [[ -f $stamp && ! package-lock.json -nt $stamp ]]; then
    return 0
  fi
  # From npm's own cache when it holds a package (the lock file's hashes are checked
  # either way): a fresh clone then asks the registry for nothing it already has.
  npm ci --prefer-offline --no-audit --no-fund --loglevel=error
  touch "$stamp"
}

build() {
  "$bin/vite" build
  # The test transports answer to page parameters; a production bundle must not contain them.
  if grep -rlE '__BV_TEST_BRIDGE__|bvws' dist; then
    echo "ui.sh: the test transports are in the production bundle (files above)" >&2
    exit 1
  fi
}

command=${1:-}
shift || true
case "$command" in
  install) install ;;
  build) install && build ;;
  test) install && "$bin/vitest" run "$@" ;;
  lint) install && "$bin/tsc" -b && "$bin/eslint" --max-warnings 0 . ;;
  *)
    echo "usage: tools/ui.sh install|build|test|lint" >&2
    exit 2
    ;;
esac
