// Reading a meeting's transcript lines after a sequence number, for the live
// transcript tools: at most 200 lines a page, resume dividers left out, each
// line with its time, sequence number, speaker and words. A meeting that is live
// but whose card is not stored yet reads as an empty page, not as unknown.
//
// Threads and blocking: read_after() and last_seq_of() read the user database
// (the cached read connection) on the calling thread: call them from a tool
// thread. page_json() is pure.
//
// Failure: the database's and the connection's error texts (for the log only).
#pragma once
#include <cstddef>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.h"
#include "mcp_server/live/state.h"
#include "mcp_server/tools/frame.h"
#include "platform/sqlite/sqlite.h"

namespace mcp_server::live {

inline constexpr std::size_t page_lines = 200;

struct Page {
  // Line objects {"at", "seq", "speaker", "text"}, in ascending seq order.
  nlohmann::json lines = nlohmann::json::array();
  // The seq of the last line; the requested `after` when there are none.
  std::int64_t next_after_seq = -1;
  // More than page_lines lines followed `after`.
  bool has_more = false;
};

// The lines of meeting `meeting_id` after `after`; none when no card has that id
// and it is not the live meeting (the known state's meeting).
Result<std::optional<Page>> read_after(const tools::App& app, std::string_view meeting_id,
                                       std::int64_t after);

// The highest ordinal of the meeting's transcript entries (resume dividers
// included); none when it has none.
Result<std::optional<std::int64_t>> last_seq_of(platform::sqlite::Connection& connection,
                                                std::string_view meeting_id);

// The answer of the two transcript tools: {"has_more", "lines", "meeting_id",
// "meeting_state", "next_after_seq", "untrusted_content", "waited_ms"}.
// "meeting_state" is "ended" unless `state` is known and names `meeting_id`,
// then "paused" or "recording"; "waited_ms" is null when not given.
nlohmann::json page_json(std::string_view meeting_id, const Page& page,
                         const std::optional<MeetingState>& state,
                         std::optional<std::uint64_t> waited_ms);

}  // namespace mcp_server::live
