// The file browser's search by name below a folder. The walk goes depth first in
// the order the system lists each folder, never follows a symbolic link, reads
// no ignore files and hides nothing; it never enters the "Library" folder of the
// home folder or a photo library package ("*.photoslibrary") below its start.
// The start folder itself is the first entry. Names are matched in lower case:
// a query holding "*" or "?" is a whole-name pattern over bytes, any other query
// is found anywhere in the name.
//
// Results stream as messages (JSON objects): batches of 50 entries
// {"type":"batch","entries":[FsEntry...],"icons":{...}} (each batch with a fresh
// icon map), then {"type":"done","truncated":bool}. A search ends by itself
// after 2,000 results or 60 seconds (truncated true when entries were left
// unexamined).
//
// Only the newest search reports: every search and every cancel adds 1 to the
// process-wide generation counter (SEARCH_GENERATION, sequentially consistent),
// and a walk whose generation is no longer current stops at its next entry
// without sending anything more (not even "done").
//
// Threads: search_walk blocks (file I/O) and runs on the blocking pool; the
// counter may be touched from any thread. The commands are in
// lumivar/fileops/commands.h.
#pragma once
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "core/clock.h"
#include "core/env.h"
#include "core/json.h"
#include "core/result.h"
#include "lumivar/files/entry.h"

namespace lumivar::fileops {

// SEARCH_GENERATION: 0 at start.
std::atomic<std::uint64_t>& search_generation();

// The query as a name test: trimmed, lower-cased; a wildcard pattern when it
// holds "*" or "?".
struct Matcher {
  std::string pattern;
  bool wildcard = false;

  // `lower_name` is an entry's name already in lower case.
  bool matches(std::string_view lower_name) const;
};

Matcher matcher(std::string_view query);

// Whether `pattern` matches all of `name`, byte by byte: "?" one byte, "*" any
// run of bytes (none included), every other byte itself.
bool glob_matches(std::string_view pattern, std::string_view name);

// The folders a search never enters: "Library" in the home folder; none
// without a home folder.
std::vector<std::filesystem::path> search_skip_dirs(
    const core::env::Env& env = core::env::system_env());

// Whether the walk leaves `path` (and all below it) out: it is one of
// `skip_dirs`, or its extension is "photoslibrary" in any ASCII case.
bool skip_in_search(const std::filesystem::path& path,
                    const std::vector<std::filesystem::path>& skip_dirs);

// The two kinds of search message (SearchMessage), written with "type" first.
struct SearchBatch {
  std::string type = "batch";
  std::vector<files::FsEntry> entries;
  files::Icons icons;
};

struct SearchDone {
  std::string type = "done";
  bool truncated = false;
};

constexpr auto json_record(core::json::Tag<SearchBatch>) {
  using core::json::field;
  return core::json::record<SearchBatch>("SearchBatch", field<&SearchBatch::type>("type"),
                                         field<&SearchBatch::entries>("entries"),
                                         field<&SearchBatch::icons>("icons"));
}

constexpr auto json_record(core::json::Tag<SearchDone>) {
  using core::json::field;
  return core::json::record<SearchDone>("SearchDone", field<&SearchDone::type>("type"),
                                        field<&SearchDone::truncated>("truncated"));
}

struct SearchLimits {
  std::size_t batch_entries = 50;
  std::size_t max_results = 2000;
  std::chrono::milliseconds time_limit{60'000};
};

// What a walk needs besides its arguments (tests pass their own).
struct SearchSetup {
  const core::clock::Clock* clock = &core::clock::system_clock();
  const core::env::Env* env = &core::env::system_env();
  SearchLimits limits{};
};

// Receives one message's JSON text; a message that cannot be delivered (the
// page has gone) is simply lost.
using SendMessage = std::function<void(std::string json_text)>;

// The walk of the search numbered `generation`: resolves `path` with
// existing_dir (its error is the answer, nothing sent), then walks and sends.
Status search_walk(std::string_view path, std::string_view query, std::uint64_t generation,
                   const SendMessage& send, const SearchSetup& setup = {});

}  // namespace lumivar::fileops
