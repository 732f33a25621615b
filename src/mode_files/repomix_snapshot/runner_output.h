// The two files exchanged with the folder packer: the manifest we write (every
// staged path and the ones to pack, both sorted by bytes) and the answer it
// writes (the block, its compact form, the packed paths and the paths its secret
// check left out), with the check that the answer accounts for exactly the
// files asked for. Pure.
#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"
#include "core/result.h"

namespace mode_files::repomix_snapshot {

struct StagedManifest {
  std::vector<std::string> all_paths;
  std::vector<std::string> pack_paths;
};

constexpr auto json_record(core::json::Tag<StagedManifest>) {
  using core::json::field;
  return core::json::record<StagedManifest>("StagedManifest", {},
                                            field<&StagedManifest::all_paths>("allPaths"),
                                            field<&StagedManifest::pack_paths>("packPaths"));
}

struct RunnerOutput {
  std::string block;
  std::string compact_block;
  std::vector<std::string> paths;
  std::vector<std::string> excluded_paths;
};

constexpr auto json_record(core::json::Tag<RunnerOutput>) {
  using core::json::field;
  return core::json::record<RunnerOutput>(
      "RunnerOutput", {}, field<&RunnerOutput::block>("block"),
      field<&RunnerOutput::compact_block>("compactBlock", {.default_if_missing = true}),
      field<&RunnerOutput::paths>("paths"), field<&RunnerOutput::excluded_paths>("excludedPaths"));
}

// The manifest's compact JSON text, both lists sorted ascending by bytes.
std::string manifest_text(std::vector<std::string> all_paths, std::vector<std::string> pack_paths);

// Reads an answer; a key given twice, a missing required key or a wrong type is
// an error.
Result<RunnerOutput> parse_runner_output(std::string_view text);

// What a rejected answer got wrong.
struct Mismatch {
  std::size_t excluded = 0;    // entries of excludedPaths
  std::size_t duplicates = 0;  // entries of paths minus distinct ones
  std::size_t missing = 0;     // packed, not excluded, not in paths
  std::size_t unexpected = 0;  // in paths but not packed-and-not-excluded
  bool empty_block = false;
};

// Nothing when the answer packs exactly the packed paths that it did not
// exclude, lists none twice, and has an empty block exactly when it packs none.
std::optional<Mismatch> check_answer(const RunnerOutput& answer,
                                     const std::vector<std::string>& packed_paths);

}  // namespace mode_files::repomix_snapshot
