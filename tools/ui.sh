#!/usr/bin/env bash
# The web interface's commands (ui/), runnable from anywhere:
#   tools/ui.sh install   npm ci, only when node_modules is missing or older than package-lock.json
#   tools/ui.sh build     production bundle into ui/dist/, without the test transports
#   tools/ui.sh test      Vitest, one non-interactive run; extra arguments go to Vitest
#   tools/ui.sh lint      type check, then ESLint
# build, test and lint install first when needed. install and lint reuse the machine's
# development cache (tools/dev_cache.sh): the node_modules an earlier install made from
# the same lock file, and the mark of a lint that passed on the same sources.
set -euo pipefail

tools=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
ui=$(cd "$tools/../ui" && pwd)
cd "$ui"
bin="$ui/node_modules/.bin"
# shellcheck source=tools/dev_cache.sh
source "$tools/dev_cache.sh"

install() {
  # npm writes node_modules/.package-lock.json on every install: it stamps what is there.
  local stamp=node_modules/.package-lock.json
  if [[ -f $stamp && ! package-lock.json -nt $stamp ]]; then
    return 0
  fi
  # What npm ci makes depends on the lock file and the node that runs it.
  local key
  key=$(dev_cache_key "$(node --version)" "$(sha256sum <package-lock.json)")
  rm -rf node_modules
  if dev_cache_restore node_modules "$key" node_modules; then
    touch "$stamp"
    return 0
  fi
  # From npm's own cache when it holds a package (the lock file's hashes are checked
  # either way): a fresh clone then asks the registry for nothing it already has. A cached
  # package listing older than the lock file names no such version; then the registry is
  # asked.
  if ! npm ci --prefer-offline --no-audit --no-fund --loglevel=error; then
    echo "ui: the npm cache is behind the lock file; installing from the registry"
    npm ci --no-audit --no-fund --loglevel=error
  fi
  touch "$stamp"
  dev_cache_store node_modules "$key" node_modules
}

# The key of everything the type check and ESLint read: the interface's files that git
# tracks or would track (their names and contents; node_modules follows from the lock
# file among them) and node's version. Empty outside a git checkout.
lint_key() {
  local files=() existing=() file
  mapfile -d '' files < <(git ls-files -z -co --exclude-standard 2>/dev/null) || return 0
  ((${#files[@]})) || return 0
  for file in "${files[@]}"; do
    if [[ -f $file ]]; then existing+=("$file"); fi
  done
  ((${#existing[@]})) || return 0
  dev_cache_key "$(node --version)" \
    "$(printf '%s\0' "${existing[@]}" | LC_ALL=C sort -z | xargs -0 sha256sum | sha256sum)"
}

lint() {
  local key
  key=$(lint_key)
  if [[ -n $key ]] && dev_cache_has ui-lint "$key"; then
    echo "ui.sh: lint passed before on these exact sources; not run again"
    return 0
  fi
  "$bin/tsc" -b
  "$bin/eslint" --max-warnings 0 .
  if [[ -n $key ]]; then dev_cache_mark ui-lint "$key"; fi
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
  # Each step its own command: a function called before && would run without errexit.
  build) install; build ;;
  test) install; "$bin/vitest" run "$@" ;;
  lint) install; lint ;;
  *)
    echo "usage: tools/ui.sh install|build|test|lint" >&2
    exit 2
    ;;
esac
