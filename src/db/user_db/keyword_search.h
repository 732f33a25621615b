// Keyword search over past meetings: the cards whose title, summary,
// transcript lines, legacy transcript snapshot or own chat messages contain a
// typed text, newest first, each with a short window of text around the first
// place the text occurs.
//
// Matching is SQLite's LIKE with the query's "%", "_" and "\" escaped, so they
// match themselves; letters compare without case for ASCII letters only. The
// snippet search lower-cases with full Unicode case mapping.
//
// The trigram index meeting_text_index (kept by the schema's triggers) only
// narrows the cards: every three-character piece of the query must occur in one
// of a card's texts, compared with Unicode case folding, which every text the
// LIKE check accepts passes. The matching documents are mapped to their cards
// once; the LIKE check then decides, on the same walk over the cards as the
// plain scan, so both give the same hits in the same order.
// Queries shorter than three characters and texts found in very many documents
// take the plain scan.
//
// Threads and blocking: window_around is pure; search_with_conn and
// search_keyword block on the database and run on a blocking-pool worker
// (search_keyword holds the shared read connection for one statement);
// search_meetings_keyword is the asynchronous IPC body.
//
// Failure: the database's own error text, or the read connection's (for
// instance "Unauthorized"); no hits are returned with an error. A blank query is
// not an error: it finds nothing without touching the database.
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

namespace db::user_db::keyword_search {

inline constexpr std::uint64_t default_limit = 8;
// Characters of context shown on each side of the match.
inline constexpr std::size_t window_context_chars = 60;

struct MeetingSearchHit {
  std::string conversation_id;
  std::string title;
  std::int64_t updated_at = 0;  // Unix ms
  std::string snippet;
  float score = 0.0F;  // keyword hits are not scored; the semantic search writes its fused score
  std::string match_type = "keyword";
};
constexpr auto json_record(core::json::Tag<MeetingSearchHit>) {
  using core::json::field;
  return core::json::record<MeetingSearchHit>(
      "MeetingSearchHit", field<&MeetingSearchHit::conversation_id>("conversationId"),
      field<&MeetingSearchHit::title>("title"), field<&MeetingSearchHit::updated_at>("updatedAt"),
      field<&MeetingSearchHit::snippet>("snippet"), field<&MeetingSearchHit::score>("score"),
      field<&MeetingSearchHit::match_type>("matchType"));
}

// `text` in lower case by full Unicode case mapping (invalid UTF-8 replaced).
std::string to_lower(std::string_view text);

// The window of `text` around the first occurrence of `needle` (already lower
// case) in the lower-cased text: up to 60 characters each side, "…" where text
// was cut off, trimmed; nothing when the needle does not occur.
std::optional<std::string> window_around(std::string_view text, std::string_view needle);

// `query` (trimmed, not empty) with "%", "_" and "\" escaped by a backslash and
// wrapped in "%" for LIKE ... ESCAPE '\'.
std::string like_pattern(std::string_view query);

// Index documents matching a query beyond which the plain scan answers instead.
// Each matching document is mapped to its card (about 1.5 us in a release
// build, less where a card's lines lie together and are taken as one span), so
// the indexed search stays near 30 ms at this bound; a text found in more
// documents is mostly found among the newest cards, where the scan starts.
inline constexpr std::int64_t max_index_documents = 20'000;
// Distinct three-character pieces of a query the index is asked for; each
// piece left out only widens the candidates the LIKE check sorts out.
inline constexpr std::size_t max_index_pieces = 32;

// The text index's MATCH expression for `query`: its distinct three-character
// pieces (in characters), each quoted with inner quotes doubled, all required.
// Nothing when the index cannot serve the query: fewer than three characters, a
// NUL character or invalid UTF-8.
std::optional<std::string> index_match(std::string_view query);

// How search_with_conn finds the cards; the answer is the same either way.
enum class Plan {
  indexed,  // narrowed by the text index where it can serve the query
  scan,     // every card checked with LIKE
};

// The hits for a trimmed, non-empty query on `connection`, at most `limit`.
Result<std::vector<MeetingSearchHit>> search_with_conn(platform::sqlite::Connection& connection,
                                                       std::string_view query, std::uint64_t limit,
                                                       Plan plan = Plan::indexed);

// The search on the signed-in user's read connection; a blank query answers an
// empty list at once.
Result<std::vector<MeetingSearchHit>> search_keyword(const host::Host& host, std::string_view query,
                                                     std::optional<std::uint64_t> limit);

// IPC command search_meetings_keyword(query, limit?); also called by the MCP
// tools. A worker that does not finish answers
// "search_meetings_keyword join error: {}".
boost::asio::awaitable<Result<std::vector<MeetingSearchHit>>> search_meetings_keyword(
    std::string query, std::optional<std::uint64_t> limit);

}  // namespace db::user_db::keyword_search
