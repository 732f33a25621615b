// Building a mode's source snapshot: the mode's connected folders in byte order
// of their paths, numbered from 1, each collected into one draft; the sources
// sorted by path; a budget pass that selects, in that order, every file whose
// estimated cost still fits (a file that does not fit is left out and the pass
// goes on); one packer run over all sources with the selection (again once when
// its failure may pass on a retry); and each folder's left-out files recorded
// under the stage "snapshot" (announced when the stored list changed).
//
// Blocking (database, file system, the packer's child process): call from the
// blocking pool.
#pragma once
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string_view>
#include <vector>

#include "core/result.h"
#include "mode_files/repomix_snapshot/render.h"
#include "mode_files/snapshot/collect.h"
#include "mode_files/snapshot/record.h"

namespace mode_files::source_snapshot {

// A load's budget above this many characters is cut to it.
inline constexpr std::uint64_t kMaxCharBudget = 24'000'000;
// Characters kept back from the caller's budget, and from that for selection.
inline constexpr std::uint64_t kBudgetReserve = 1'024;
inline constexpr std::uint64_t kSelectionReserve = 2'048;
inline constexpr std::uint64_t kPerFileCost = 128;

// min(char_budget, 24,000,000) − 1,024; none for a budget of 1,024 or less.
std::optional<std::uint64_t> effective_budget(std::uint64_t char_budget);
// What the budget pass may select: the effective budget − 2,048, at least 0.
std::uint64_t selection_budget(std::uint64_t effective);
// A source's estimated cost: path characters, content characters with "&" as 5
// and "<", ">" as 4, plus 128 (saturating).
std::uint64_t source_cost(const repomix_snapshot::SourceEntry& source);

repomix_snapshot::RenderedSources empty_rendered_sources();

using Render =
    std::function<std::expected<repomix_snapshot::RenderedSources, repomix_snapshot::RenderFailure>(
        const std::vector<repomix_snapshot::SourceEntry>& all,
        const std::vector<repomix_snapshot::SourceEntry>& packed, std::uint64_t char_budget)>;

struct BuildContext {
  Render render;
  IsIndexing is_indexing;
  // Called for a folder whose recorded snapshot exclusions changed.
  std::function<void(std::string_view directory_id)> directory_sync_updated;
};

struct BuiltSnapshot {
  SourceSnapshot snapshot;
  std::vector<std::filesystem::path> roots;
};

// The empty snapshot for "general", a blank mode id, a zero budget or a mode
// without folders; a listing error's text otherwise fails the build.
Result<BuiltSnapshot> make_snapshot(const BuildContext& context, std::string_view mode_id,
                                    std::uint64_t budget);

}  // namespace mode_files::source_snapshot
