#include "db/user_db/keyword_search.h"

#include <algorithm>
#include <limits>
#include <nlohmann/json.hpp>
#include <set>
#include <utility>

#include "core/async_failure.h"
#include "core/blocking_pool.h"
#include "core/text_case.h"
#include "core/utf8.h"
#include "core/utf8_words.h"
#include "db/user_db/connection.h"

namespace db::user_db::keyword_search {

namespace {

constexpr std::string_view ellipsis = "\xE2\x80\xA6";  // U+2026

}  // namespace

std::string to_lower(std::string_view text) { return core::text::to_lower(text); }

std::optional<std::string> window_around(std::string_view text, std::string_view needle) {
  const std::string valid = core::utf8::to_valid(text);
  const std::string lower = to_lower(valid);
  const std::size_t at = lower.find(needle);
  if (at == std::string::npos) return std::nullopt;

  const std::size_t c = core::utf8::char_count(std::string_view(lower).substr(0, at));
  const std::size_t n = core::utf8::char_count(needle);
  const std::vector<char32_t> chars = core::utf8::code_points(valid);
  const std::size_t total = chars.size();
  std::size_t end = std::min(c + n + window_context_chars, total);
  std::size_t start = c > window_context_chars ? c - window_context_chars : 0;
  start = std::min(start, end);

  std::string out;
  if (c > window_context_chars) out += ellipsis;
  for (std::size_t i = start; i < end; ++i) core::utf8::append_code_point(out, chars[i]);
  if (c + n + window_context_chars < total) out += ellipsis;
  return std::string(core::utf8::trim_white_space(out));
}

std::string like_pattern(std::string_view query) {
  std::string out = "%";
  for (const char c : query) {
    if (c == '%' || c == '_' || c == '\\') out += '\\';
    out += c;
  }
  return out + "%";
}

namespace {

// One card at most per row, newest first; the first matching transcript line is
// looked up only for the cards that made the cut. The indexed form differs only
// by the first condition, which drops the cards the text index rules out before
// the LIKE checks run; the unary "+" keeps that condition off every index, so both
// forms walk the cards in the same order and break ties in updated_at alike.
constexpr std::string_view select_head = R"sql(
SELECT h.id, h.title, h.updated_at, h.summary, h.transcript,
       (SELECT e.text FROM conversation_transcript_entries e
         WHERE e.conversation_id = h.id AND e.text LIKE ?1 ESCAPE '\'
         ORDER BY e.ordinal LIMIT 1)
FROM (SELECT c.id, c.title, c.updated_at, c.summary, c.transcript
        FROM conversations c
       WHERE )sql";

constexpr std::string_view select_tail = R"sql((c.title LIKE ?1 ESCAPE '\'
          OR c.summary LIKE ?1 ESCAPE '\'
          OR EXISTS (SELECT 1 FROM conversation_transcript_entries e
                      WHERE e.conversation_id = c.id AND e.text LIKE ?1 ESCAPE '\')
          OR c.transcript LIKE ?1 ESCAPE '\'
          OR EXISTS (SELECT 1 FROM messages m
                      WHERE m.conversation_id = c.id AND m.source IS NULL
                        AND m.content LIKE ?1 ESCAPE '\'))
       ORDER BY c.updated_at DESC
       LIMIT ?2) h
ORDER BY h.updated_at DESC
)sql";

// The candidate cards' ids as a JSON array in ?3 (found through the text index
// by candidate_cards).
constexpr std::string_view candidate_condition =
    "+c.id IN (SELECT value FROM json_each(?3))\n   AND ";

const std::string& scan_sql() {
  static const std::string sql = std::string(select_head) + std::string(select_tail);
  return sql;
}

const std::string& indexed_sql() {
  static const std::string sql =
      std::string(select_head) + std::string(candidate_condition) + std::string(select_tail);
  return sql;
}

// The index documents matching ?1, at most ?2, in rowid order. A document's
// rowid is its row's rowid * 8 + its field (0-2 the card's own fields, 3 a
// transcript line, 4 a chat message), as the schema's triggers write them.
constexpr std::string_view documents_sql =
    "SELECT rowid FROM meeting_text_index WHERE meeting_text_index MATCH ?1 ORDER BY rowid LIMIT "
    "?2";

// The snippet from the legacy transcript column: the "text" of each element of
// a JSON array in turn, or the raw column when it is not an array.
std::optional<std::string> window_in_snapshot(const std::string& transcript,
                                              std::string_view needle) {
  const nlohmann::json parsed = nlohmann::json::parse(transcript, nullptr, false);
  if (!parsed.is_array()) return window_around(transcript, needle);
  for (const nlohmann::json& element : parsed) {
    if (!element.is_object()) continue;
    const auto text = element.find("text");
    if (text == element.end() || !text->is_string()) continue;
    if (auto window = window_around(text->get_ref<const std::string&>(), needle)) return window;
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::string> index_match(std::string_view query) {
  // Byte offsets where each character of the query starts.
  std::vector<std::size_t> starts;
  const auto* const begin = reinterpret_cast<const unsigned char*>(query.data());
  const unsigned char* const end = begin + query.size();
  for (const unsigned char* p = begin; p < end;) {
    std::size_t length = 1;
    if (*p == 0) return std::nullopt;
    if (*p >= 0x80) {
      std::size_t skip = 0;
      length = core::utf8::sequence_length(p, end, &skip);
      if (length == 0) return std::nullopt;
    }
    starts.push_back(static_cast<std::size_t>(p - begin));
    p += length;
  }
  if (starts.size() < 3) return std::nullopt;
  starts.push_back(query.size());

  std::vector<std::string_view> pieces;
  for (std::size_t i = 0; i + 3 < starts.size() && pieces.size() < max_index_pieces; ++i) {
    const std::string_view piece = query.substr(starts[i], starts[i + 3] - starts[i]);
    if (std::find(pieces.begin(), pieces.end(), piece) == pieces.end()) pieces.push_back(piece);
  }
  std::string match;
  for (const std::string_view piece : pieces) {
    if (!match.empty()) match += ' ';
    match += '"';
    for (const char c : piece) {
      if (c == '"') match += '"';
      match += c;
    }
    match += '"';
  }
  return match;
}

namespace {

namespace sqlite = platform::sqlite;

// The id in the first column of `lookup`'s row for `rowid`, if any.
Result<std::optional<std::string>> id_of(sqlite::Statement& lookup, std::int64_t rowid) {
  lookup.reset();
  BV_TRY(lookup.bind_int64(1, rowid));
  BV_ASSIGN_OR_RETURN(const sqlite::Step step, lookup.step());
  if (step != sqlite::Step::row || lookup.is_null(0)) return std::optional<std::string>{};
  return std::optional<std::string>(lookup.column_text(0));
}

// The cards owning the documents (their rowids ascending), as a JSON array of
// ids. A card's transcript lines are mostly written together, so their rowids
// run in one block: once a line's card is known and the card's lines fill
// their rowid span alone, the other found lines in that span need no look-up
// (a document found every few rows would otherwise cost one look-up each).
Result<std::string> candidate_cards(sqlite::Connection& connection,
                                    const std::vector<std::int64_t>& documents) {
  BV_ASSIGN_OR_RETURN(sqlite::Statement card,
                      connection.prepare("SELECT id FROM conversations WHERE rowid = ?1"));
  BV_ASSIGN_OR_RETURN(
      sqlite::Statement line,
      connection.prepare(
          "SELECT conversation_id FROM conversation_transcript_entries WHERE rowid = ?1"));
  BV_ASSIGN_OR_RETURN(sqlite::Statement message,
                      connection.prepare("SELECT conversation_id FROM messages WHERE rowid = ?1"));
  BV_ASSIGN_OR_RETURN(sqlite::Statement span,
                      connection.prepare("SELECT min(rowid), max(rowid), count(*) FROM "
                                         "conversation_transcript_entries WHERE "
                                         "conversation_id = ?1"));
  std::set<std::string> ids;
  std::set<std::string> spans_asked;
  std::int64_t known_to = std::numeric_limits<std::int64_t>::min();  // lines up to it are known
  for (std::size_t i = 0; i < documents.size(); ++i) {
    const std::int64_t row = documents[i] >> 3;
    const std::int64_t field = documents[i] & 7;
    if (field < 3 || field == 4) {
      BV_ASSIGN_OR_RETURN(std::optional<std::string> id, id_of(field < 3 ? card : message, row));
      if (id) ids.insert(std::move(*id));
      continue;
    }
    if (field != 3 || row <= known_to) continue;
    BV_ASSIGN_OR_RETURN(std::optional<std::string> id, id_of(line, row));
    if (!id) continue;
    // A span is asked for only when the next found line is close by.
    const bool close = i + 1 < documents.size() && (documents[i + 1] >> 3) - row <= 16;
    if (close && spans_asked.insert(*id).second) {
      span.reset();
      BV_TRY(span.bind_text(1, *id));
      BV_ASSIGN_OR_RETURN(const sqlite::Step step, span.step());
      if (step == sqlite::Step::row && !span.is_null(0)) {
        const std::int64_t first = span.column_int64(0);
        const std::int64_t last = span.column_int64(1);
        if (span.column_int64(2) == last - first + 1) known_to = last;
      }
    }
    ids.insert(std::move(*id));
  }
  nlohmann::json array = nlohmann::json::array();
  for (const std::string& id : ids) array.push_back(id);
  return array.dump();
}

// The documents matching `match`, at most `at_most`, rowids ascending.
Result<std::vector<std::int64_t>> matching_documents(sqlite::Connection& connection,
                                                     const std::string& match,
                                                     std::int64_t at_most) {
  BV_ASSIGN_OR_RETURN(sqlite::Statement documents, connection.prepare(documents_sql));
  BV_TRY(documents.bind_text(1, match));
  BV_TRY(documents.bind_int64(2, at_most));
  std::vector<std::int64_t> out;
  BV_TRY(documents.for_each_row([&](const sqlite::Statement& row) -> Status {
    out.push_back(row.column_int64(0));
    return {};
  }));
  return out;
}

}  // namespace

Result<std::vector<MeetingSearchHit>> search_with_conn(platform::sqlite::Connection& connection,
                                                       std::string_view query, std::uint64_t limit,
                                                       Plan plan) {
  const std::string needle = to_lower(query);
  std::optional<std::string> candidates;
  if (plan == Plan::indexed) {
    if (const std::optional<std::string> match = index_match(query)) {
      // A text that common is left to the scan, which usually meets it among
      // the newest cards, instead of mapping every one of its documents to a
      // card.
      BV_ASSIGN_OR_RETURN(const std::vector<std::int64_t> documents,
                          matching_documents(connection, *match, max_index_documents + 1));
      if (documents.size() <= static_cast<std::size_t>(max_index_documents)) {
        BV_ASSIGN_OR_RETURN(candidates, candidate_cards(connection, documents));
      }
    }
  }

  BV_ASSIGN_OR_RETURN(platform::sqlite::Statement statement,
                      connection.prepare(candidates ? indexed_sql() : scan_sql()));
  BV_TRY(statement.bind_text(1, like_pattern(query)));
  constexpr auto max_limit = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
  BV_TRY(statement.bind_int64(2, static_cast<std::int64_t>(std::min(limit, max_limit))));
  if (candidates) {
    BV_TRY(statement.bind_text(3, *candidates));
  }

  std::vector<MeetingSearchHit> hits;
  BV_TRY(statement.for_each_row([&](const platform::sqlite::Statement& row) -> Status {
    MeetingSearchHit hit;
    hit.conversation_id = row.column_text(0);
    hit.title = row.column_text(1);
    hit.updated_at = row.column_int64(2);
    std::optional<std::string> snippet = window_around(hit.title, needle);
    if (!snippet && !row.is_null(3)) snippet = window_around(row.column_text(3), needle);
    if (!snippet && !row.is_null(5)) snippet = window_around(row.column_text(5), needle);
    if (!snippet && !row.is_null(4)) snippet = window_in_snapshot(row.column_text(4), needle);
    hit.snippet = snippet ? std::move(*snippet) : hit.title;
    hits.push_back(std::move(hit));
    return {};
  }));
  return hits;
}

Result<std::vector<MeetingSearchHit>> search_keyword(const host::Host& host, std::string_view query,
                                                     std::optional<std::uint64_t> limit) {
  const std::string_view trimmed = core::utf8::trim_white_space(query);
  if (trimmed.empty()) return std::vector<MeetingSearchHit>{};
  const std::uint64_t n = limit.value_or(default_limit);
  return connection::with_user_read_conn(host, [trimmed, n](platform::sqlite::Connection& c) {
    return search_with_conn(c, trimmed, n);
  });
}

boost::asio::awaitable<Result<std::vector<MeetingSearchHit>>> search_meetings_keyword(
    std::string query, std::optional<std::uint64_t> limit) {
  auto work = [query = std::move(query), limit]() -> Result<std::vector<MeetingSearchHit>> {
    const std::shared_ptr<const host::Host> host = host::process_host();
    return search_keyword(*host, query, limit);
  };
  co_return co_await core::async::run_blocking(
      std::move(work), core::async::join_error_prefix("search_meetings_keyword"));
}

}  // namespace db::user_db::keyword_search
