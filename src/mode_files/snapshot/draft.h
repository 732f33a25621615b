// The state of one snapshot build: the folders read (their ids in build order
// and canonical roots), the sources collected ("dir-{n}/{path}", text), the file
// rows listed, and what was left out, counted per (folder id, reason) with the
// limit that applied. Owned by one build on one thread.
#pragma once
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "mode_files/repomix_snapshot/render.h"

namespace mode_files::source_snapshot {

struct ExclusionCount {
  std::uint64_t count = 0;
  std::optional<std::uint64_t> limit;
};

struct SnapshotDraft {
  std::vector<std::filesystem::path> roots;
  std::vector<std::string> directory_ids;
  std::vector<repomix_snapshot::SourceEntry> sources;
  std::vector<std::string> known_files;
  std::map<std::pair<std::string, std::string>, ExclusionCount> exclusions;
  std::set<std::filesystem::path> seen_files;
  std::uint64_t skipped = 0;
  std::uint64_t scanned_bytes = 0;
  bool complete = true;
  bool budget_exceeded = false;

  // Counts one file of `directory_id` left out for `reason`; the limit is
  // recorded when the entry is new.
  void exclude(const std::string& directory_id, const std::string& reason,
               std::optional<std::uint64_t> limit = std::nullopt) {
    ++skipped;
    auto [entry, added] = exclusions.try_emplace({directory_id, reason});
    if (added) entry->second.limit = limit;
    ++entry->second.count;
  }
};

}  // namespace mode_files::source_snapshot
