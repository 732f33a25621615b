/*
 * Carries one draft from folder listing to finished snapshot. Collection fills the draft with
 * sources and exclusions, the budget pass and the packer's result then adjust its flags and
 * counts, and record_exclusions stores the reasons once both have added theirs. A path's "dir-{n}"
 * prefix is the link back to its folder, so the order of the folders must stay fixed during a
 * build. Database listing and collection errors end the build, while a packer failure still yields
 * a snapshot, empty and marked incomplete.
 */
#include "mode_files/snapshot/build.h"

#include <algorithm>
#include <charconv>
#include <limits>
#include <string>
#include <utility>

#include "core/utf8.h"
#include "logging/logging.h"
#include "mode_files/storage/directory_rows.h"
#include "mode_files/storage/file_rows.h"

namespace mode_files::source_snapshot {
namespace {

using repomix_snapshot::RenderedSources;
using repomix_snapshot::SourceEntry;

// Compares with max - b because a + b could already have wrapped round to a small number, which
// would make a huge cost look affordable.
std::uint64_t add_saturating(std::uint64_t a, std::uint64_t b) {
  return a > std::numeric_limits<std::uint64_t>::max() - b
             ? std::numeric_limits<std::uint64_t>::max()
             : a + b;
}

// The build-order index of the folder a source path names ("dir-{n}/..."), or
// none when the path names no folder of the build.
std::optional<std::size_t> folder_of(std::string_view path, std::size_t folder_count) {
  // With three folders, "dir-2/src/a.c" gives index 1, while "dir-0/a", "dir-4/a" and "dir-2x/a"
  // give none.
  if (!path.starts_with("dir-")) return std::nullopt;
  std::string_view number = path.substr(4);
  number = number.substr(0, number.find('/'));
  // from_chars accepts no plus sign, so a single one is taken off here.
  if (number.starts_with('+')) number.remove_prefix(1);
  std::uint64_t n = 0;
  const auto [end, ec] = std::from_chars(number.data(), number.data() + number.size(), n);
  // Requiring `end` to reach the end of the text rejects trailing characters; an empty or
  // overflowing number sets ec.
  if (ec != std::errc() || end != number.data() + number.size() || n == 0 || n > folder_count) {
    return std::nullopt;
  }
  return static_cast<std::size_t>(n - 1);
}

BuiltSnapshot empty_snapshot() { return {}; }

// Every folder is written, even with an empty list, so that reasons stored by an earlier build
// don't outlive their cause. A storage failure is logged and the build goes on.
void record_exclusions(const BuildContext& context, const SnapshotDraft& draft) {
  for (const std::string& directory_id : draft.directory_ids) {
    std::vector<storage::ExcludedFiles> list;
    for (const auto& [key, entry] : draft.exclusions) {
      if (key.first != directory_id) continue;
      list.push_back({.reason = key.second, .count = entry.count, .limit = entry.limit});
    }
    // The map is ordered by (folder, reason): the list is by reason already.
    for (const storage::ExcludedFiles& e : list) {
      logging::write("[Snapshot] excluded dir={} reason={} count={} limit={}", directory_id,
                     e.reason, e.count, e.limit ? std::to_string(*e.limit) : std::string("none"));
    }
    Result<bool> changed = storage::set_directory_excluded(directory_id, "snapshot", list);
    if (!changed.has_value()) {
      logging::write("[Snapshot] record excluded files failed: {}", changed.error());
    } else if (*changed && context.directory_sync_updated) {
      context.directory_sync_updated(directory_id);
    }
  }
}

}  // namespace

// The early return keeps the unsigned subtraction from wrapping. A budget of 1,025 leaves 1; one
// of 30,000,000 is first cut to 24,000,000 and leaves 23,998,976.
std::optional<std::uint64_t> effective_budget(std::uint64_t char_budget) {
  if (char_budget <= kBudgetReserve) return std::nullopt;
  return std::min(char_budget, kMaxCharBudget) - kBudgetReserve;
}

std::uint64_t selection_budget(std::uint64_t effective) {
  return effective > kSelectionReserve ? effective - kSelectionReserve : 0;
}

// Content "a<b&" under the path "dir-1/x" costs 4 characters + 3 + 4 extra, 7 for the path and 128
// per file: 146.
std::uint64_t source_cost(const SourceEntry& source) {
  // Collected texts are UTF-8: each byte that does not continue a sequence
  // starts one character. Counted without branches, so the loop vectorises.
  std::uint64_t characters = 0;
  std::uint64_t extra = 0;
  for (const char c : source.content) {
    const auto byte = static_cast<unsigned char>(c);
    // UTF-8 continuation bytes have the form 10xxxxxx, so "é", two bytes long, counts once.
    characters += static_cast<std::uint64_t>((byte & 0xC0U) != 0x80U);
    extra += 4U * static_cast<std::uint64_t>(byte == '&') +
             3U * static_cast<std::uint64_t>(byte == '<' || byte == '>');
  }
  const std::uint64_t weighted = add_saturating(characters, extra);
  const std::uint64_t cost = add_saturating(core::utf8::char_count(source.path), weighted);
  return add_saturating(cost, kPerFileCost);
}

RenderedSources empty_rendered_sources() {
  RenderedSources out;
  out.revision = kEmptyRevision;
  return out;
}

Result<BuiltSnapshot> make_snapshot(const BuildContext& context, std::string_view mode_id,
                                    std::uint64_t budget) {
  // Decided before the database is read, so these cases can't fail on a listing error.
  if (core::utf8::is_blank(mode_id) || mode_id == "general" || budget == 0) {
    return empty_snapshot();
  }
  BV_ASSIGN_OR_RETURN(std::vector<storage::ModeDirectory> folders,
                      storage::list_directories_for_mode(mode_id));
  // This order sets the folder numbers: position i goes to the collector, and folder_of later
  // turns n back into n - 1.
  std::stable_sort(folders.begin(), folders.end(),
                   [](const auto& a, const auto& b) { return a.dir_path < b.dir_path; });
  if (folders.empty()) return empty_snapshot();
  // Only whether this list is empty is used, for requires_mode_retrieval at the end.
  BV_ASSIGN_OR_RETURN(const std::vector<storage::ModeFile> documents,
                      storage::list_files_for_mode(mode_id));

  SnapshotDraft draft;
  for (std::size_t i = 0; i < folders.size(); ++i) {
    BV_TRY(collect_directory_sources(draft, i, folders[i], context.is_indexing));
  }
  // The order is by bytes, not by folder number: files of "dir-10/" come before those of "dir-2/"
  // and so get the budget first.
  std::sort(draft.sources.begin(), draft.sources.end(),
            [](const SourceEntry& a, const SourceEntry& b) { return a.path < b.path; });

  // Budget pass.
  const std::uint64_t available = selection_budget(budget);
  std::vector<SourceEntry> selected;
  std::vector<std::string_view> left_out;
  std::uint64_t total = 0;
  for (const SourceEntry& source : draft.sources) {
    const std::uint64_t cost = source_cost(source);
    // With 1,000 available and costs of 600, 500 and 300, the first fits, the second would make
    // 1,100 and is left out, and the third brings the total to 900.
    if (add_saturating(total, cost) > available) {
      left_out.push_back(source.path);
      continue;
    }
    // Can't overflow: the check above has shown that the sum is at most `available`.
    total += cost;
    selected.push_back(source);
  }
  if (!left_out.empty()) {
    draft.complete = false;
    draft.budget_exceeded = true;
    draft.skipped += left_out.size();
    for (const std::string_view path : left_out) {
      const std::optional<std::size_t> folder = folder_of(path, draft.directory_ids.size());
      if (!folder.has_value()) continue;
      // try_emplace leaves an existing entry alone, so the limit is set once per folder and the
      // count grows with each file.
      auto [entry, added] = draft.exclusions.try_emplace(
          {draft.directory_ids[*folder], std::string("snapshot_char_budget")});
      if (added) entry->second.limit = available;
      ++entry->second.count;
    }
  }

  // Packing.
  RenderedSources rendered = empty_rendered_sources();
  // An empty selection is still rendered as long as sources exist; without any source the packer
  // isn't started and the empty result stands.
  if (!draft.sources.empty()) {
    auto run = context.render(draft.sources, selected, budget);
    if (!run.has_value() && run.error().retry) {
      logging::write("[Snapshot] packager failed; retrying once");
      // The second result replaces the first, so the branches below judge only the last run.
      run = context.render(draft.sources, selected, budget);
    }
    if (run.has_value()) {
      rendered = std::move(*run);
    } else {
      draft.complete = false;
      if (run.error().retry) {
        // Nothing was packed, so the skipped count rises to at least the number of known files;
        // max keeps a higher count that was already reached.
        draft.skipped = std::max<std::uint64_t>(draft.skipped, draft.known_files.size());
      } else {
        // The packed block itself was too long, although the estimates had fitted.
        draft.budget_exceeded = true;
      }
    }
  }
  // These exclusions are known only after packing, so they are added just before the lists are
  // stored.
  for (const std::string& path : rendered.excluded_paths) {
    const std::optional<std::size_t> folder = folder_of(path, draft.directory_ids.size());
    if (folder.has_value()) draft.exclude(draft.directory_ids[*folder], "possible_secret");
  }
  record_exclusions(context, draft);

  BuiltSnapshot out;
  out.snapshot = SourceSnapshot{.block = std::move(rendered.block),
                                .compact_block = std::move(rendered.compact_block),
                                .paths = std::move(rendered.paths),
                                .total_chars = rendered.total_chars,
                                .complete = draft.complete,
                                .budget_exceeded = draft.budget_exceeded,
                                .revision = std::move(rendered.revision),
                                .source_count = rendered.source_count,
                                .skipped_count = draft.skipped,
                                .requires_mode_retrieval = !documents.empty()};
  out.roots = std::move(draft.roots);
  return out;
}

}  // namespace mode_files::source_snapshot
