/*
 * Reads one page of a meeting's transcript from the user database and shapes it into the tools'
 * JSON answer. read_after() takes the live state from the cache, then on one read connection
 * checks that the card exists, loads its speaker names and reads the lines with them. An absent
 * page means an unknown meeting, while an error means that the read failed. page_json() gets the
 * state from its caller rather than from the cache, so the caller decides which moment the answer
 * describes.
 */
#include "mcp_server/live/transcript.h"

#include <map>
#include <utility>

#include "db/user_db/connection.h"
#include "mcp_server/live/cache.h"
#include "mcp_server/meetings/transcript_page.h"

namespace mcp_server::live {

namespace {

using platform::sqlite::Connection;
using platform::sqlite::Step;
using VoiceNames = std::map<std::string, std::string>;

// Tells an unknown meeting from a stored one without lines, which read_lines() alone would both
// give as an empty page.
Result<bool> card_stored(Connection& connection, std::string_view meeting_id) {
  BV_ASSIGN_OR_RETURN(auto query, connection.prepare("SELECT 1 FROM conversations WHERE id = ?1"));
  BV_TRY(query.bind_text(1, meeting_id));
  BV_ASSIGN_OR_RETURN(Step step, query.step());
  return step == Step::row;
}

// Maps cluster id to speaker name for one meeting. emplace() keeps the first row should a cluster
// appear twice.
Result<VoiceNames> voice_names(Connection& connection, std::string_view meeting_id) {
  BV_ASSIGN_OR_RETURN(auto query,
                      connection.prepare("SELECT mc.cluster_id, s.name FROM "
                                         "meeting_cluster_speakers mc\n"
                                         "    JOIN speakers s ON s.id = mc.speaker_id WHERE "
                                         "mc.conversation_id = ?1"));
  BV_TRY(query.bind_text(1, meeting_id));
  VoiceNames names;
  BV_TRY(query.for_each_row([&](const platform::sqlite::Statement& row) -> Status {
    names.emplace(row.column_text(0), row.column_text(1));
    return {};
  }));
  return names;
}

Result<Page> read_lines(Connection& connection, std::string_view meeting_id, std::int64_t after,
                        const VoiceNames& names) {
  BV_ASSIGN_OR_RETURN(
      auto query,
      connection.prepare("SELECT ordinal, timestamp, text FROM conversation_transcript_entries\n"
                         "    WHERE conversation_id = ?1 AND ordinal > ?2 AND is_resume_divider = "
                         "0\n"
                         "    ORDER BY ordinal ASC LIMIT ?3"));
  BV_TRY(query.bind_text(1, meeting_id));
  BV_TRY(query.bind_int64(2, after));
  // One row more than a page is asked for, so a further row shows up without a second query: 200
  // matching rows leave has_more false, 201 make it true.
  BV_TRY(query.bind_int64(3, static_cast<std::int64_t>(page_lines) + 1));
  // Starting from the requested position means that an empty page hands the caller's own position
  // back instead of -1.
  Page page{.next_after_seq = after};
  std::size_t rows = 0;
  BV_TRY(query.for_each_row([&](const platform::sqlite::Statement& row) -> Status {
    // The extra row only sets the flag. It returns before next_after_seq moves, so the next page
    // begins with that very row.
    if (++rows > page_lines) {
      page.has_more = true;
      return {};
    }
    const std::int64_t seq = row.column_int64(0);
    const std::string text = row.column_text(2);
    const meetings::SpeakerSplit split = meetings::split_speaker(text);
    page.lines.push_back({{"at", tools::time_text(row.column_int64(1))},
                          {"seq", seq},
                          {"speaker", meetings::speaker_label(split.label, names)},
                          {"text", split.text}});
    page.next_after_seq = seq;
    return {};
  }));
  return page;
}

}  // namespace

Result<std::optional<Page>> read_after(const tools::App& app, std::string_view meeting_id,
                                       std::int64_t after) {
  const std::optional<MeetingState> known = snapshot();
  // A known state without a conversation id compares unequal to every meeting_id, so it makes no
  // meeting live.
  const bool is_live = known.has_value() && known->conversation_id == meeting_id;
  const auto host = tools::host_of(app);
  return db::user_db::connection::with_user_read_conn(
      *host, [&](Connection& connection) -> Result<std::optional<Page>> {
        BV_ASSIGN_OR_RETURN(bool stored, card_stored(connection, meeting_id));
        if (!stored) {
          // The unchanged position lets the caller ask again with it once the card is stored.
          if (is_live) return std::optional<Page>(Page{.next_after_seq = after});
          return std::optional<Page>();
        }
        BV_ASSIGN_OR_RETURN(VoiceNames names, voice_names(connection, meeting_id));
        BV_ASSIGN_OR_RETURN(Page page, read_lines(connection, meeting_id, after, names));
        return std::optional<Page>(std::move(page));
      });
}

Result<std::optional<std::int64_t>> last_seq_of(Connection& connection,
                                                std::string_view meeting_id) {
  BV_ASSIGN_OR_RETURN(auto query, connection.prepare("SELECT MAX(ordinal) FROM "
                                                     "conversation_transcript_entries WHERE "
                                                     "conversation_id = ?1"));
  BV_TRY(query.bind_text(1, meeting_id));
  BV_ASSIGN_OR_RETURN(Step step, query.step());
  // MAX over no entries still yields one row, holding NULL, so the null check is what detects a
  // meeting without entries.
  if (step != Step::row || query.is_null(0)) return std::optional<std::int64_t>();
  return std::optional<std::int64_t>(query.column_int64(0));
}

nlohmann::json page_json(std::string_view meeting_id, const Page& page,
                         const std::optional<MeetingState>& state,
                         std::optional<std::uint64_t> waited_ms) {
  const bool names_it = state.has_value() && state->conversation_id == meeting_id;
  const char* word = !names_it ? "ended" : state->paused ? "paused" : "recording";
  return {{"has_more", page.has_more},
          {"lines", page.lines},
          {"meeting_id", meeting_id},
          {"meeting_state", word},
          {"next_after_seq", page.next_after_seq},
          {std::string(tools::untrusted_key), tools::untrusted_note},
          {"waited_ms", waited_ms.has_value() ? nlohmann::json(*waited_ms) : nlohmann::json()}};
}

}  // namespace mcp_server::live
