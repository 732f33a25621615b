// get_meeting_details, get_meeting_summary, get_meeting_participants and
// get_meeting_transcription: one meeting read through meetings::read and
// answered through meetings::finish.
#include <algorithm>
#include <utility>

#include "core/utf8.h"
#include "mcp_server/meetings/people.h"
#include "mcp_server/meetings/reading.h"
#include "mcp_server/meetings/tools.h"
#include "mcp_server/meetings/transcript_page.h"
#include "platform/sqlite/sqlite.h"

namespace mcp_server::meetings {
namespace {

// Page size when the client names no limit; get_meeting_transcription still clamps it, so
// max_page_lines wins if it is the smaller of the two.
constexpr std::uint64_t transcript_default_limit = 500;

// Whether a stored summary holds something other than white space.
bool has_text(const std::optional<std::string>& summary) {
  // The has_value test has to come first, since reading an empty optional is undefined behaviour.
  return summary.has_value() && !core::utf8::is_blank(*summary);
}

// Keeps SQL NULL apart from stored text, so a caller can tell a column that was never filled.
// Columns count from 0 here, while bind positions count from 1.
std::optional<std::string> optional_text(const platform::sqlite::Statement& row, int column) {
  if (row.is_null(column)) return std::nullopt;
  return row.column_text(column);
}

// Reads the card, then the span of its transcript rows, then the people. A missing card ends the
// read at once with an empty optional, which finish answers as "not_found"; a database failure at
// any step leaves as an error and becomes "unavailable".
ReaderOutcome details_of(platform::sqlite::Connection& connection, const std::string& id) {
  BV_ASSIGN_OR_RETURN(platform::sqlite::Statement card,
                      connection.prepare("SELECT title, created_at, updated_at, summary, "
                                         "resume_count FROM conversations WHERE id = ?1"));
  BV_TRY(card.bind_text(1, id));
  BV_ASSIGN_OR_RETURN(const platform::sqlite::Step found, card.step());
  if (found != platform::sqlite::Step::row) return std::nullopt;
  const std::string title = card.column_text(0);
  const std::int64_t created_at = card.column_int64(1);
  const std::int64_t updated_at = card.column_int64(2);
  const bool summarised = has_text(optional_text(card, 3));
  // A NULL resume_count is answered as 0, so times_resumed is a number in every answer.
  const std::int64_t resumed = card.is_null(4) ? 0 : card.column_int64(4);

  // Resume dividers are filtered out so that they neither add to transcript_lines nor move the
  // start or end. Only table rows are counted here; lines that transcript_page would take from the
  // card's snapshot are not part of this number.
  BV_ASSIGN_OR_RETURN(
      platform::sqlite::Statement span,
      connection.prepare(
          "SELECT COUNT(*), MIN(timestamp), MAX(timestamp) FROM conversation_transcript_entries\n"
          "                      WHERE conversation_id = ?1 AND is_resume_divider = 0"));
  BV_TRY(span.bind_text(1, id));
  BV_ASSIGN_OR_RETURN(const platform::sqlite::Step counted, span.step());
  const std::int64_t lines = counted == platform::sqlite::Step::row ? span.column_int64(0) : 0;
  // An aggregate without GROUP BY gives a row even when nothing matches, with a count of 0 and
  // NULL for MIN and MAX, so the count decides whether these columns may be used. Rows stamped
  // 1000, 4000 and 9000 give a start of 1000 and an end of 9000; with no rows the card's
  // created_at and updated_at stand in.
  const std::int64_t first = lines > 0 ? span.column_int64(1) : created_at;
  const std::int64_t last = lines > 0 ? span.column_int64(2) : updated_at;

  BV_ASSIGN_OR_RETURN(nlohmann::json people, participants(connection, id));
  return nlohmann::json{{"ended_at", tools::time_text(last)},
                        {"has_summary", summarised},
                        {"meeting_id", id},
                        {"participants", std::move(people)},
                        {"started_at", tools::time_text(first)},
                        {"times_resumed", resumed},
                        {"title", title},
                        {"transcript_lines", lines},
                        {tools::untrusted_key, tools::untrusted_note}};
}

// Title and summary come from the same row, and the statement must stay on that row until the
// answer is built, because the title is read from it last.
ReaderOutcome summary_of(platform::sqlite::Connection& connection, const std::string& id) {
  BV_ASSIGN_OR_RETURN(platform::sqlite::Statement card,
                      connection.prepare("SELECT title, summary FROM conversations WHERE id = ?1"));
  BV_TRY(card.bind_text(1, id));
  BV_ASSIGN_OR_RETURN(const platform::sqlite::Step found, card.step());
  if (found != platform::sqlite::Step::row) return std::nullopt;
  const std::optional<std::string> summary = optional_text(card, 1);
  const bool summarised = has_text(summary);
  // A blank summary is answered as null, not as its white space, so summary_markdown is null
  // exactly when has_summary is false.
  return nlohmann::json{
      {"has_summary", summarised},
      {"meeting_id", id},
      {"summary_markdown", summarised ? nlohmann::json(*summary) : nlohmann::json(nullptr)},
      {"title", card.column_text(0)},
      {tools::untrusted_key, tools::untrusted_note}};
}

// participants builds a full object even for an id it finds no metadata for. Without this check
// first, an unknown id would look like a meeting without people instead of "not_found".
ReaderOutcome participants_of(platform::sqlite::Connection& connection, const std::string& id) {
  BV_ASSIGN_OR_RETURN(const Existence existence, meeting_exists(connection, id));
  if (existence == Existence::missing) return std::nullopt;
  BV_ASSIGN_OR_RETURN(nlohmann::json people, participants(connection, id));
  return nlohmann::json{{"meeting_id", id},
                        {"participants", std::move(people)},
                        {tools::untrusted_key, tools::untrusted_note}};
}

// The frame of the four tools: client, scope gate, reader, completion.
tools::Answer one_meeting(const tools::Request& request, std::string_view tool,
                          std::string_view scope, const Reader& reader) {
  // Taken before any other work, so the scope gate and finish both get the same starting point.
  // The steady clock does not jump when the system time is changed.
  const auto start = std::chrono::steady_clock::now();
  auto client = tools::client_of(request);
  if (!client) return client.error();
  // A refusal returns before read is called, so a client without the scope causes no meeting
  // query.
  if (auto refused = tools::scope_gate(*client, tool, {scope}, start)) return *refused;
  return finish(*client, tool, start, read(*tools::host_of(request.app), reader));
}

}  // namespace

tools::Answer get_meeting_details(const MeetingIdArgs& args, const tools::Request& request) {
  // The id is captured by reference, which holds because the reader runs before this call returns.
  // A reader kept for later would need its own copy.
  return one_meeting(request, "get_meeting_details", "meetings:read",
                     [&id = args.meeting_id](platform::sqlite::Connection& connection) {
                       return details_of(connection, id);
                     });
}

// The summary text has a scope of its own: with "meetings:read" alone a client learns has_summary
// from get_meeting_details but cannot fetch the text here.
tools::Answer get_meeting_summary(const MeetingIdArgs& args, const tools::Request& request) {
  return one_meeting(request, "get_meeting_summary", "summaries:read",
                     [&id = args.meeting_id](platform::sqlite::Connection& connection) {
                       return summary_of(connection, id);
                     });
}

tools::Answer get_meeting_participants(const MeetingIdArgs& args, const tools::Request& request) {
  return one_meeting(request, "get_meeting_participants", "meetings:read",
                     [&id = args.meeting_id](platform::sqlite::Connection& connection) {
                       return participants_of(connection, id);
                     });
}

tools::Answer get_meeting_transcription(const TranscriptArgs& args, const tools::Request& request) {
  const std::int64_t after = std::max<std::int64_t>(args.after_seq.value_or(-1), -1);
  // The lower bound matters: a limit of 0 would give a page with no lines and so no next_after_seq
  // to continue from. A request for 0 therefore reads one line, and one above max_page_lines is
  // cut down to it.
  const std::uint64_t limit =
      std::clamp<std::uint64_t>(args.limit.value_or(transcript_default_limit), 1, max_page_lines);
  return one_meeting(request, "get_meeting_transcription", "transcripts:read",
                     [&id = args.meeting_id, after, limit](platform::sqlite::Connection& c) {
                       return transcript_page(c, id, after, limit);
                     });
}

}  // namespace mcp_server::meetings
