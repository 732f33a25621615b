/*
 * Builds one page of a meeting's transcript. transcript_page collects lines after a cursor, either
 * from the transcript table or from the snapshot stored on the card, then splits the speaker label
 * off each and stops at the line limit or the text budget. Both sources fill the same Line, with
 * the row's ordinal or the array position as seq, so paging works alike for both. The source is
 * chosen anew on each call, by whether the meeting has table rows.
 */
#include "mcp_server/meetings/transcript_page.h"

#include <limits>
#include <utility>
#include <vector>

#include "core/utf8.h"
#include "mcp_server/meetings/people.h"
#include "platform/sqlite/sqlite.h"

namespace mcp_server::meetings {
namespace {

// Longest speaker label, in bytes.
constexpr std::size_t max_label_bytes = 24;

// Up to `wanted` normalized lines after `after`, resume markers left out.
Result<std::vector<Line>> normalized_lines(platform::sqlite::Connection& connection,
                                           std::string_view meeting_id, std::int64_t after,
                                           std::int64_t wanted) {
  // Paging compares ordinals instead of skipping a number of rows, so gaps left by resume dividers
  // do not matter, and passing back the last seq does not repeat that line.
  BV_ASSIGN_OR_RETURN(
      platform::sqlite::Statement query,
      connection.prepare(
          "SELECT ordinal, timestamp, text FROM conversation_transcript_entries\n"
          "              WHERE conversation_id = ?1 AND ordinal > ?2 AND is_resume_divider = 0\n"
          "              ORDER BY ordinal ASC LIMIT ?3"));
  BV_TRY(query.bind_text(1, meeting_id));
  BV_TRY(query.bind_int64(2, after));
  BV_TRY(query.bind_int64(3, wanted));
  std::vector<Line> lines;
  BV_TRY(query.for_each_row([&lines](const platform::sqlite::Statement& row) -> Status {
    lines.push_back(Line{
        .text = row.column_text(2), .seq = row.column_int64(0), .timestamp = row.column_int64(1)});
    return {};
  }));
  return lines;
}

// Where a meeting's lines come from: its normalized rows when it has any
// (resume markers count), else the card's snapshot.
enum class LineSource { rows, snapshot };

// Dividers count here although normalized_lines drops them. A meeting with only dividers, or a
// page beyond the last row, yields no lines yet still belongs to the table; judging by an empty
// result instead would bring in snapshot lines.
Result<LineSource> line_source(platform::sqlite::Connection& connection,
                               std::string_view meeting_id) {
  BV_ASSIGN_OR_RETURN(platform::sqlite::Statement query,
                      connection.prepare("SELECT EXISTS(SELECT 1 FROM "
                                         "conversation_transcript_entries WHERE conversation_id "
                                         "= ?1)"));
  BV_TRY(query.bind_text(1, meeting_id));
  BV_ASSIGN_OR_RETURN(const platform::sqlite::Step step, query.step());
  const bool any = step == platform::sqlite::Step::row && query.column_int64(0) != 0;
  return any ? LineSource::rows : LineSource::snapshot;
}

// A snapshot element's time: an integer within 64 bits, else 0.
std::int64_t snapshot_time(const nlohmann::json& element) {
  const auto it = element.find("timestamp");
  if (it == element.end() || !it->is_number_integer()) return 0;
  // The JSON parser stores integers without a minus sign as unsigned, and they pass the integer
  // test above too. Values over 9,223,372,036,854,775,807 do not fit the signed result and are
  // read as 0.
  if (it->is_number_unsigned()) {
    const auto value = it->get<std::uint64_t>();
    if (value > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return 0;
    return static_cast<std::int64_t>(value);
  }
  return it->get<std::int64_t>();
}

// Up to `wanted` lines after `after` from the card's transcript snapshot; none
// when the card has no snapshot or it is not a JSON array.
Result<std::vector<Line>> snapshot_lines(platform::sqlite::Connection& connection,
                                         std::string_view meeting_id, std::int64_t after,
                                         std::int64_t wanted) {
  BV_ASSIGN_OR_RETURN(platform::sqlite::Statement query,
                      connection.prepare("SELECT transcript FROM conversations WHERE id = ?1"));
  BV_TRY(query.bind_text(1, meeting_id));
  BV_ASSIGN_OR_RETURN(const platform::sqlite::Step step, query.step());
  std::vector<Line> lines;
  if (step != platform::sqlite::Step::row || query.is_null(0)) return lines;
  const nlohmann::json snapshot = nlohmann::json::parse(query.column_text(0), nullptr, false);
  if (snapshot.is_discarded() || !snapshot.is_array()) return lines;
  std::int64_t index = -1;
  for (const nlohmann::json& element : snapshot) {
    // Counted before any element is skipped, so seq is the position in the array. If the middle
    // one of three elements has no text, the lines get seq 0 and 2, and a page after 0 begins at
    // 2.
    ++index;
    if (!element.is_object()) continue;
    const auto text = element.find("text");
    if (text == element.end() || !text->is_string() || index <= after) continue;
    lines.push_back(
        Line{.text = text->get<std::string>(), .seq = index, .timestamp = snapshot_time(element)});
    if (static_cast<std::int64_t>(lines.size()) >= wanted) break;
  }
  return lines;
}

}  // namespace

// "[R2] Hello" splits into "R2" and "Hello". A bracket with a space in it, such as "[long pause]
// Hello", an empty one or one over max_label_bytes is taken as spoken text and stays whole. Both
// parts are views into the argument, so it must outlive the result.
SpeakerSplit split_speaker(std::string_view text) {
  if (text.empty() || text.front() != '[') return {std::nullopt, text};
  const std::size_t close = text.find(']', 1);
  if (close == std::string_view::npos) return {std::nullopt, text};
  const std::string_view label = text.substr(1, close - 1);
  if (label.empty() || label.size() > max_label_bytes ||
      label.find(' ') != std::string_view::npos) {
    return {std::nullopt, text};
  }
  return {label, core::utf8::trim_start_white_space(text.substr(close + 1))};
}

std::string speaker_label(std::optional<std::string_view> label,
                          const std::map<std::string, std::string>& voices) {
  if (!label.has_value()) return "unknown";
  // Tested before the voice names, so a name stored under "Mic" cannot replace "user". A voice
  // without a name keeps its tag, for example "R3".
  if (*label == "Mic") return "user";
  if (const auto it = voices.find(std::string(*label)); it != voices.end()) return it->second;
  return std::string(*label);
}

// Expects a limit of at least 1, which get_meeting_transcription ensures. An unknown id ends with
// an empty optional, whereas a known meeting without lines gives a page with an empty list.
ReaderOutcome transcript_page(platform::sqlite::Connection& connection, std::string_view meeting_id,
                              std::int64_t after, std::uint64_t limit) {
  BV_ASSIGN_OR_RETURN(const Existence existence, meeting_exists(connection, meeting_id));
  if (existence == Existence::missing) return std::nullopt;
  BV_ASSIGN_OR_RETURN(const auto voices, cluster_names(connection, meeting_id));
  // One line more than the page holds tells whether more follow.
  const auto wanted = static_cast<std::int64_t>(limit) + 1;
  BV_ASSIGN_OR_RETURN(std::vector<Line> candidates,
                      normalized_lines(connection, meeting_id, after, wanted));
  BV_ASSIGN_OR_RETURN(const LineSource source, line_source(connection, meeting_id));
  // For this source the table query found nothing, so replacing the candidates loses no lines.
  if (source == LineSource::snapshot) {
    BV_ASSIGN_OR_RETURN(candidates, snapshot_lines(connection, meeting_id, after, wanted));
  }
  // With a limit of 2, three lines are asked for; if three arrive, has_more is set and the extra
  // one is cut off.
  bool has_more = candidates.size() > limit;
  if (has_more) candidates.resize(static_cast<std::size_t>(limit));

  nlohmann::json lines = nlohmann::json::array();
  std::size_t text_bytes = 0;
  std::optional<std::int64_t> last_seq;
  for (const Line& line : candidates) {
    const SpeakerSplit split = split_speaker(line.text);
    text_bytes += split.text.size();
    // The first line goes in even when it alone exceeds the budget; otherwise the page would be
    // empty and the client could not get past that line. With a budget of 10 bytes and texts of 6,
    // 3 and 4, the sums are 6, 9 and 13, so the third line waits for the next page. Labels are not
    // counted.
    if (text_bytes > page_text_bytes && !lines.empty()) {
      has_more = true;
      break;
    }
    lines.push_back({{"at", tools::time_text(line.timestamp)},
                     {"seq", line.seq},
                     {"speaker", speaker_label(split.label, voices)},
                     {"text", split.text}});
    last_seq = line.seq;
  }
  nlohmann::json next = nullptr;
  // The cursor is the last line put on the page, not the last one fetched, so lines held back by
  // the budget come next. It stays null on the final page.
  if (has_more && last_seq.has_value()) next = *last_seq;
  return nlohmann::json{{"has_more", has_more},
                        {"lines", std::move(lines)},
                        {"meeting_id", meeting_id},
                        {"next_after_seq", std::move(next)},
                        {tools::untrusted_key, tools::untrusted_note}};
}

}  // namespace mcp_server::meetings
