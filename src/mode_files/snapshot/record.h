// A mode's source snapshot as the interface receives it: the packed text of the
// mode's connected folders within a character budget, its compact form, the
// packed paths ("dir-{n}/{path}", ascending by bytes), the counts, and whether
// it is complete, over budget, and whether the mode also holds uploaded
// documents. Built snapshots are shared, immutable values: the cache, the
// loader and the reply all hold the same one, so a cache hit copies nothing.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/json.h"

namespace mode_files::source_snapshot {

// Written when nothing was packed or the packer failed.
inline constexpr const char* kEmptyRevision = "repomix-source-snapshot-v1";

struct SourceSnapshot {
  std::string block;
  std::string compact_block;
  std::vector<std::string> paths;
  std::uint64_t total_chars = 0;
  bool complete = false;
  bool budget_exceeded = false;
  std::string revision;
  std::uint64_t source_count = 0;
  std::uint64_t skipped_count = 0;
  bool requires_mode_retrieval = false;
};

constexpr auto json_record(core::json::Tag<SourceSnapshot>) {
  using core::json::field;
  return core::json::record<SourceSnapshot>(
      "SourceSnapshot", {}, field<&SourceSnapshot::block>("block"),
      field<&SourceSnapshot::compact_block>("compactBlock"), field<&SourceSnapshot::paths>("paths"),
      field<&SourceSnapshot::total_chars>("totalChars"),
      field<&SourceSnapshot::complete>("complete"),
      field<&SourceSnapshot::budget_exceeded>("budgetExceeded"),
      field<&SourceSnapshot::revision>("revision"),
      field<&SourceSnapshot::source_count>("sourceCount"),
      field<&SourceSnapshot::skipped_count>("skippedCount"),
      field<&SourceSnapshot::requires_mode_retrieval>("requiresModeRetrieval"));
}

using SharedSnapshot = std::shared_ptr<const SourceSnapshot>;

}  // namespace mode_files::source_snapshot

// A shared snapshot answers as the snapshot it points to (null when empty).
template <>
struct core::json::Codec<mode_files::source_snapshot::SharedSnapshot> {
  static Status read(Value value, mode_files::source_snapshot::SharedSnapshot& out);
  static void write(Writer& writer, const mode_files::source_snapshot::SharedSnapshot& in);
};
