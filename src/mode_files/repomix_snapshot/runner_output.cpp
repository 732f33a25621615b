/*
 * Sorts and writes the manifest, reads the answer, and compares the answer with the request as
 * sets of paths.
 */
#include "mode_files/repomix_snapshot/runner_output.h"

#include <algorithm>
#include <optional>
#include <set>

namespace mode_files::repomix_snapshot {

// Both lists are taken by value, so sorting them leaves the caller's lists in their own order.
std::string manifest_text(std::vector<std::string> all_paths, std::vector<std::string> pack_paths) {
  std::ranges::sort(all_paths);
  std::ranges::sort(pack_paths);
  return core::json::write(
      StagedManifest{.all_paths = std::move(all_paths), .pack_paths = std::move(pack_paths)});
}

Result<RunnerOutput> parse_runner_output(std::string_view text) {
  return core::json::read_text<RunnerOutput>(text);
}

std::optional<Mismatch> check_answer(const RunnerOutput& answer,
                                     const std::vector<std::string>& packed_paths) {
  const std::set<std::string_view> excluded(answer.excluded_paths.begin(),
                                            answer.excluded_paths.end());
  std::set<std::string_view> expected;
  for (const std::string& p : packed_paths)
    if (!excluded.contains(p)) expected.insert(p);
  const std::set<std::string_view> listed(answer.paths.begin(), answer.paths.end());

  // Packing a, b, c with c excluded expects {a, b}. An answer listing a, a, d then has duplicates
  // 3 - 2 = 1, missing 1 (b) and unexpected 1 (d). The excluded count is only reported and rejects
  // nothing by itself.
  Mismatch m;
  m.excluded = answer.excluded_paths.size();
  m.duplicates = answer.paths.size() - listed.size();
  for (std::string_view p : expected)
    if (!listed.contains(p)) ++m.missing;
  for (std::string_view p : listed)
    if (!expected.contains(p)) ++m.unexpected;
  m.empty_block = answer.block.empty();
  // An empty block is right when every packed file was excluded, or none was asked for.
  const bool block_ok = answer.block.empty() == expected.empty();
  if (m.duplicates == 0 && m.missing == 0 && m.unexpected == 0 && block_ok) return std::nullopt;
  return m;
}

}  // namespace mode_files::repomix_snapshot
