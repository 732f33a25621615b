// get_meetings and search_meetings.
#include <algorithm>
#include <exception>
#include <utility>
#include <vector>

#include "core/runtime.h"
#include "core/text_case.h"
#include "core/utf8.h"
#include "db/user_db/conversations/read.h"
#include "db/user_db/keyword_search.h"
#include "logging/logging.h"
#include "mcp_server/meetings/parse_when.h"
#include "mcp_server/meetings/reading.h"
#include "mcp_server/meetings/tools.h"
#include "rag/commands/commands.h"

namespace mcp_server::meetings {
namespace {

using Card = db::user_db::records::ConversationSummaryIO;
using Hit = db::user_db::keyword_search::MeetingSearchHit;

constexpr std::uint64_t list_default_limit = 20;
constexpr std::uint64_t list_max_limit = 50;
constexpr std::uint64_t search_default_limit = 10;
constexpr std::uint64_t search_max_limit = 20;
constexpr std::size_t query_max_chars = 200;
constexpr std::size_t snippet_max_chars = 300;
constexpr std::size_t search_error_log_chars = 120;

// An absent value takes the fallback, and a given one is forced into 1 to `max`. For get_meetings,
// no limit gives 20, a limit of 0 gives 1 and 500 gives 50.
std::uint64_t clamped(std::optional<std::uint64_t> given, std::uint64_t fallback,
                      std::uint64_t max) {
  return std::clamp<std::uint64_t>(given.value_or(fallback), 1, max);
}

// The time a card is filtered and shown by: its first message, else its creation.
std::int64_t meeting_time(const Card& card) {
  return card.first_message_at.value_or(card.created_at);
}

// "ended_at" is null for a card without a last message, and a summary of nothing but white space
// counts as no summary.
nlohmann::json meeting_row(const Card& card) {
  return {{"meeting_id", card.id},
          {"title", card.title},
          {"started_at", tools::time_text(meeting_time(card))},
          {"ended_at", card.last_message_at ? tools::time_text(*card.last_message_at)
                                            : nlohmann::json(nullptr)},
          {"has_summary", card.summary.has_value() && !core::utf8::is_blank(*card.summary)}};
}

// The card list, or the error text (a failure to finish included).
Result<std::vector<Card>> read_cards(const db::user_db::host::Host& host) {
  // Turns a thrown std::exception into the same error Result that the read itself can return, so
  // get_meetings() has a single failure path to handle.
  try {
    return db::user_db::conversations::get_conversation_summaries(host);
  } catch (const std::exception& failure) {
    return error(std::string("db_get_conversation_summaries join error: ") + failure.what());
  }
}

Result<std::vector<Hit>> keyword_hits(const db::user_db::host::Host& host, const std::string& query,
                                      std::uint64_t limit) {
  try {
    return db::user_db::keyword_search::search_keyword(host, query, limit);
  } catch (const std::exception& failure) {
    return error(std::string("search_meetings_keyword join error: ") + failure.what());
  }
}

// Runs the search on the shared async runtime and blocks the calling tool thread until its result
// is there.
Result<std::vector<Hit>> semantic_hits(const std::string& query, std::uint64_t limit) {
  return core::async::runtime()
      .spawn(rag::commands::search_meetings_semantic(query, limit))
      .wait("search_meetings_semantic did not finish: ");
}

}  // namespace

tools::Answer get_meetings(const GetMeetingsArgs& args, const tools::Request& request) {
  constexpr std::string_view tool = "get_meetings";
  const auto start = std::chrono::steady_clock::now();
  auto client = tools::client_of(request);
  if (!client) return client.error();
  if (auto refused = tools::scope_gate(*client, tool, {"meetings:read"}, start)) return *refused;

  std::optional<std::int64_t> since;
  std::optional<std::int64_t> until;
  if (args.since) since = parse_when(*args.since);
  if (args.until) until = parse_when(*args.until);
  // A bound that was sent but did not parse is refused. Ignoring it would quietly widen the list,
  // since an empty bound filters nothing.
  if ((args.since && !since) || (args.until && !until)) {
    tools::record(*client, tool, "invalid_params", start);
    return fail("invalid_params", "since / until must be YYYY-MM-DD or an RFC 3339 time.");
  }

  Result<std::vector<Card>> cards = read_cards(*tools::host_of(request.app));
  if (!cards) {
    logging::write("[MCP] get_meetings read failed: {}", cards.error());
    tools::record(*client, tool, "error", start);
    return fail("unavailable", "Brisvale could not read meetings.");
  }

  std::optional<std::string> needle;
  // Lowered once here, and each title is lowered in the loop, so the match ignores case. An empty
  // needle is found at position 0 of any title and so filters nothing.
  if (args.title_contains) needle = core::text::to_lower(*args.title_contains);
  // Holds pointers into `cards`, so that vector must stay alive and unchanged until the rows are
  // built. The order of the card list is kept.
  std::vector<const Card*> kept;
  for (const Card& card : *cards) {
    const std::int64_t at = meeting_time(card);
    // The range is half-open: a card exactly at `since` is kept and one exactly at `until` is
    // dropped, so two ranges that meet at a time share no card.
    if (since && at < *since) continue;
    if (until && at >= *until) continue;
    if (needle && core::text::to_lower(card.title).find(*needle) == std::string::npos) continue;
    kept.push_back(&card);
  }

  // Counted after the filters and before paging, so it is the number of matches, not the size of
  // this page.
  const std::uint64_t total = kept.size();
  const std::uint64_t limit = clamped(args.limit, list_default_limit, list_max_limit);
  // Capping the offset at `total` keeps the unsigned `total - offset` below from wrapping. With 45
  // matches, an offset of 100 becomes 45 and gives an empty page.
  const std::uint64_t offset = std::min(args.offset.value_or(0), total);
  // Adds the smaller of the limit and what is left, so the sum can't pass `total`. With 45 matches
  // and a limit of 20, offset 20 ends at 40 and offset 40 ends at 45.
  const std::uint64_t end = offset + std::min(limit, total - offset);
  nlohmann::json rows = nlohmann::json::array();
  for (std::uint64_t i = offset; i < end; ++i) rows.push_back(meeting_row(*kept[i]));
  nlohmann::json next = nullptr;
  // The end of this page is the offset to send for the next one. It stays null once the last match
  // is reached: with 45 matches, an end of 40 gives 40 and an end of 45 gives null.
  if (end < total) next = end;

  tools::record(*client, tool, "ok", start);
  return tools::structured({{"meetings", std::move(rows)},
                            {"next_offset", std::move(next)},
                            {"total", total},
                            {tools::untrusted_key, tools::untrusted_note}});
}

tools::Answer search_meetings(const SearchArgs& args, const tools::Request& request) {
  constexpr std::string_view tool = "search_meetings";
  const auto start = std::chrono::steady_clock::now();
  auto client = tools::client_of(request);
  if (!client) return client.error();
  if (auto refused = tools::scope_gate(*client, tool, {"meetings:read", "transcripts:read"}, start))
    return *refused;

  // Trimmed before counting, so a query of only white space is refused as empty and padding does
  // not use up the 200 characters.
  const std::string query(core::utf8::trim_white_space(args.query));
  const std::size_t chars = core::utf8::char_count(query);
  if (chars == 0 || chars > query_max_chars) {
    tools::record(*client, tool, "invalid_params", start);
    return fail("invalid_params", "query must be 1-200 characters.");
  }
  const std::uint64_t limit = clamped(args.limit, search_default_limit, search_max_limit);
  // The comparison is exact, so "Semantic" or a missing mode gives a keyword search. The answer's
  // "mode" reports which one ran.
  const bool semantic = args.mode == "semantic";

  Result<std::vector<Hit>> hits = semantic
                                      ? semantic_hits(query, limit)
                                      : keyword_hits(*tools::host_of(request.app), query, limit);
  if (!hits) {
    // The log gets the start of the error text, while the client sees one fixed message for both
    // kinds of search.
    logging::write("[MCP] search_meetings failed: {}",
                   core::utf8::first_chars(hits.error(), search_error_log_chars));
    tools::record(*client, tool, "error", start);
    return fail("unavailable", "Search is not available right now.");
  }

  nlohmann::json results = nlohmann::json::array();
  for (const Hit& hit : *hits) {
    // The limit was already passed to the search; this holds the answer to it even if more hits
    // come back.
    if (results.size() >= limit) break;
    results.push_back({{"meeting_id", hit.conversation_id},
                       {"title", hit.title},
                       {"updated_at", tools::time_text(hit.updated_at)},
                       {"snippet", clip(hit.snippet, snippet_max_chars)}});
  }
  tools::record(*client, tool, "ok", start);
  return tools::structured({{"mode", semantic ? "semantic" : "keyword"},
                            {"results", std::move(results)},
                            {tools::untrusted_key, tools::untrusted_note}});
}

}  // namespace mcp_server::meetings
