// A known person's earlier meetings with their summaries, newest first: as
// records for the interface and as one markdown document of continuity notes
// whose header marks every section as quoted data, not an instruction. Reads
// only, on the shared read connection.
//
// Threads and blocking: render_speaker_context is pure; the *_row function runs
// SQL on the caller's connection (a blocking-pool worker); the IPC bodies move
// the work to the pool themselves.
//
// Failure: the id checks of speaker_links::validate_id, the read connection's
// text, or "prepare|query speaker summaries failed: {}" / "read speaker summary
// failed: {}" with the database's text.
#pragma once
#include <boost/asio/awaitable.hpp>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"
#include "core/result.h"
#include "db/user_db/host.h"
#include "platform/sqlite/sqlite.h"

namespace db::user_db::speaker_history {

inline constexpr std::uint64_t default_limit = 25;
inline constexpr std::uint64_t max_limit = 200;
inline constexpr std::size_t max_summary_chars = 40'000;

struct SpeakerMeetingSummary {
  std::string conversation_id;
  std::string title;
  std::int64_t updated_at = 0;  // Unix ms
  std::string summary;          // at most 40,000 characters
};
constexpr auto json_record(core::json::Tag<SpeakerMeetingSummary>) {
  using core::json::field;
  return core::json::record<SpeakerMeetingSummary>(
      "SpeakerMeetingSummary", field<&SpeakerMeetingSummary::conversation_id>("conversationId"),
      field<&SpeakerMeetingSummary::title>("title"),
      field<&SpeakerMeetingSummary::updated_at>("updatedAt"),
      field<&SpeakerMeetingSummary::summary>("summary"));
}

// The limit as asked (25 when absent), clamped to 1..200.
std::uint64_t clamp_limit(std::optional<std::uint64_t> limit);

Result<std::vector<SpeakerMeetingSummary>> speaker_meeting_summaries_row(
    platform::sqlite::Connection& connection, std::string_view speaker_id, std::uint64_t limit,
    const std::optional<std::string>& exclude_conversation_id);

// The markdown document; empty for an empty list.
std::string render_speaker_context(const std::vector<SpeakerMeetingSummary>& meetings);

Result<std::vector<SpeakerMeetingSummary>> summaries(
    const host::Host& host, std::string_view speaker_id, std::optional<std::uint64_t> limit,
    const std::optional<std::string>& exclude_conversation_id);
Result<std::string> context_markdown(const host::Host& host, std::string_view speaker_id,
                                     std::optional<std::uint64_t> limit,
                                     const std::optional<std::string>& exclude_conversation_id);

// IPC commands. A worker that does not finish answers "<command> join error: {}".
boost::asio::awaitable<Result<std::vector<SpeakerMeetingSummary>>> db_get_speaker_meeting_summaries(
    std::string speaker_id, std::optional<std::uint64_t> limit,
    std::optional<std::string> exclude_conversation_id);
boost::asio::awaitable<Result<std::string>> db_get_speaker_context_markdown(
    std::string speaker_id, std::optional<std::uint64_t> limit,
    std::optional<std::string> exclude_conversation_id);

}  // namespace db::user_db::speaker_history
