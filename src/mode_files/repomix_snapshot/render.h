// One run of the folder packer for a source snapshot: the collected sources are
// staged as files in a fresh "brisvale-repomix-XXXXXX" folder, a manifest names
// the ones to pack, the packer (node and our runner.mjs in the runtime folder)
// runs as a child with a cleared environment, no standard streams and a time
// limit that grows with the staged bytes, and its answer is accepted only when
// it accounts for exactly the files asked for. The child's whole process group
// is killed at the deadline, and the folder is removed on every exit.
//
// Blocking for up to the time limit (at most 180 s): call from the blocking
// pool. Runs share nothing.
#pragma once
#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace mode_files::repomix_snapshot {

// A collected source: its path ("dir-1/src/main.rs") and its content.
struct SourceEntry {
  std::string path;
  std::string content;
};

struct RenderedSources {
  std::string block;
  std::string compact_block;
  std::vector<std::string> paths;  // sorted ascending by bytes
  std::string revision;            // hex BLAKE3 of the block then each sorted path
  std::vector<std::string> excluded_paths;
  std::uint64_t total_chars = 0;  // characters of the block
  std::uint64_t source_count = 0;
};

// Why a run failed: only a block longer than the budget clears the retry flag.
struct RenderFailure {
  bool retry = true;
};

struct RenderOptions {
  // The packer's runtime folder, holding "node" and "runner.mjs"; empty when the
  // application's resource folder is unknown.
  std::filesystem::path runtime_dir;
  // Where the run's folder is made; empty: the system temporary folder.
  std::filesystem::path temp_root;
  // Replaces the size-scaled limit (tests of the deadline).
  std::optional<std::chrono::milliseconds> time_limit;
};

// 15 s, plus 4 s per whole MiB of paths and contents, at most 180 s.
std::chrono::seconds time_limit_for(std::uint64_t staged_bytes);

// Whether `path` can be staged: non-empty, no control character, and only plain
// name components (a leading "./" is tolerated; no root, "." or "..").
bool stageable_path(std::string_view path);

std::expected<RenderedSources, RenderFailure> render_snapshot_sources(
    const std::vector<SourceEntry>& all_sources, const std::vector<SourceEntry>& packed_sources,
    std::uint64_t char_budget, const RenderOptions& options);

}  // namespace mode_files::repomix_snapshot
