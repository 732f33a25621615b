// The comparison at the heart of a folder reconciliation: the folder walked
// (ignore rules and hard ignores applied, supported non-temporary files only)
// against the known files, giving the files added, modified (size, time or a
// missing fingerprint says it may have changed, and the fingerprint confirms)
// and deleted (known but neither seen nor present on disk), the packages they
// belong to, and the walk's invalid names and unreadable entries. A known file
// that still exists but was not walked (now ignored, no longer supported,
// temporarily named) stays. Blocking file-system work; the watcher thread.
#pragma once
#include <cstdint>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "mode_files/directory_watcher/file_rows.h"

namespace mode_files::directory_watcher {

struct ReconciliationPlan {
  std::vector<std::filesystem::path> added;
  std::vector<std::filesystem::path> modified;
  std::vector<std::filesystem::path> deleted;
  std::set<std::string> packages;
  std::uint64_t invalid_names = 0;
  std::uint64_t unreadable = 0;
};

ReconciliationPlan plan_reconciliation(const std::filesystem::path& root, const KnownFiles& known);

}  // namespace mode_files::directory_watcher
