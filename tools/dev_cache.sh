# Sourced by the tools: a machine-wide cache of what setup fetches and unpacks (the
# interface's node_modules, the npm-hosted native pieces) and of checks that passed,
# each kept under a key that names its inputs exactly. A clone in another folder (CI's)
# then copies what an earlier checkout already made instead of making it again, as
# the compiler cache does for objects. Nothing here is needed: an empty or missing
# cache only means the work is done again.
#
#   dev_cache_restore <name> <key> <dest>  copies the entry to <dest> (absent before);
#                                          fails when there is none
#   dev_cache_store <name> <key> <src>     keeps a copy of <src> as the one entry of <name>
#   dev_cache_has <name> <key>             whether the entry exists (for marks, no content)
#   dev_cache_mark <name> <key>            records an entry with no content
#   dev_cache_key <text>...                a key for the given texts
#
# The folder is BRISVALE_DEV_CACHE, else brisvale-dev in the user's cache folder;
# tools/test.sh fixes it before it points HOME at its scratch folder.

dev_cache_dir() {
  printf '%s\n' "${BRISVALE_DEV_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/brisvale-dev}"
}

dev_cache_restore() {
  local entry
  entry="$(dev_cache_dir)/$1/$2"
  [[ -d "$entry" && ! -e "$3" ]] || return 1
  rm -rf "$3.restoring"
  if cp -a --reflink=auto "$entry" "$3.restoring" 2>/dev/null && mv -T "$3.restoring" "$3"; then
    return 0
  fi
  rm -rf "$3.restoring"
  return 1
}

# A failure to keep a copy is not the caller's failure: the next run does the work again.
dev_cache_store() {
  local dir
  dir="$(dev_cache_dir)/$1"
  mkdir -p "$dir" 2>/dev/null || return 0
  local new="$dir/.new.$$"
  rm -rf "$new"
  if cp -a --reflink=auto "$3" "$new" 2>/dev/null; then
    find "$dir" -mindepth 1 -maxdepth 1 ! -name "$(basename "$new")" -exec rm -rf {} + 2>/dev/null ||
      true
    mv -T "$new" "$dir/$2" 2>/dev/null || rm -rf "$new"
  else
    rm -rf "$new"
  fi
  return 0
}

dev_cache_has() {
  [[ -e "$(dev_cache_dir)/$1/$2" ]]
}

# Marks of one name are kept for the last 50 keys.
dev_cache_mark() {
  local dir
  dir="$(dev_cache_dir)/$1"
  mkdir -p "$dir" 2>/dev/null && touch "$dir/$2" 2>/dev/null || return 0
  ls -1t "$dir" | tail -n +51 | while IFS= read -r old; do rm -f "$dir/$old"; done
  return 0
}

# dev_cache_key <text>...: a key for the given texts (versions, file contents).
dev_cache_key() {
  printf '%s\n' "$@" | sha256sum | cut -c1-32
}
