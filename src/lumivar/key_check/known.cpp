/*
 * Maps a 64-bit fingerprint to its entry, in memory, for the life of the process. Lookups and
 * writes take the same mutex for one map operation, and a lookup hands back a copy, so callers
 * hold no reference into the map once the lock is released.
 */
#include <map>
#include <mutex>

#include "lumivar/key_check/key_check.h"

namespace lumivar::key_check::known {

namespace {

struct Table {
  std::mutex mutex;
  std::map<std::uint64_t, Entry> entries;  // guarded by mutex; replaced, never removed
};

// The process-wide verdict table, created on first use.
Table& KNOWN() {
  static Table table;
  return table;
}

}  // namespace

std::optional<Entry> find(std::uint64_t fingerprint) {
  Table& table = KNOWN();
  std::lock_guard lock(table.mutex);
  const auto found = table.entries.find(fingerprint);
  if (found == table.entries.end()) return std::nullopt;
  return found->second;
}

void store(std::uint64_t fingerprint, Entry entry) {
  Table& table = KNOWN();
  std::lock_guard lock(table.mutex);
  table.entries.insert_or_assign(fingerprint, entry);
}

void clear_for_test() {
  Table& table = KNOWN();
  std::lock_guard lock(table.mutex);
  table.entries.clear();
}

}  // namespace lumivar::key_check::known
