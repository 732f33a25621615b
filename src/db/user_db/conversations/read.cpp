/*
 * Loads meeting cards and card summaries from SQLite. The full list makes three passes, over
 * messages, transcript entries and cards, and joins them in memory by conversation id, so it needs
 * three statements however many cards there are. The read of a single card looks up one id
 * instead, and the summary list leaves out message and transcript text and lets SQLite do the
 * counting. The read_* functions work on a connection they are given; the get_* functions run them
 * on the cached read connection. An error ends a read without a partial result.
 */
#include "db/user_db/conversations/read.h"

#include <fmt/format.h>

#include <chrono>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <unordered_map>
#include <utility>

#include "core/json.h"
#include "db/user_db/connection.h"
#include "db/user_db/conversations/transcript_snapshot.h"
#include "db/user_db/conversations/write.h"
#include "logging/logging.h"

namespace db::user_db::conversations {

namespace {

using platform::sqlite::Connection;
using platform::sqlite::Statement;

// map_card reads these columns by position, so their order must match its indexes 0 to 8. Callers
// append their own WHERE or ORDER BY clause.
constexpr std::string_view card_columns =
    "SELECT id, title, created_at, updated_at, summary, transcript, resume_count, "
    "last_resumed_at, meeting_id FROM conversations";

// A NULL becomes nullopt while an empty string stays a value, so the two remain distinct for the
// caller.
std::optional<std::string> opt_text(const Statement& row, int column) {
  if (row.is_null(column)) return std::nullopt;
  return row.column_text(column);
}

std::optional<std::int64_t> opt_int(const Statement& row, int column) {
  if (row.is_null(column)) return std::nullopt;
  return row.column_int64(column);
}

// A card row of `card_columns`, without transcript or messages; its legacy
// transcript text goes to `legacy`.
Result<records::ChatConversationIO> map_card(const Statement& row,
                                             std::optional<std::string>& legacy) {
  using platform::sqlite::ColumnType;
  // SQLite can store a value of another type than the column declares and converts it when read:
  // the text 'soon' in created_at would come back as 0. Checking the storage class first turns
  // such a row into an error, which fails the whole read and not just this card.
  if (row.column_type(0) != ColumnType::text || row.column_type(1) != ColumnType::text ||
      row.column_type(2) != ColumnType::integer || row.column_type(3) != ColumnType::integer) {
    return error("conversations row holds a NULL or mistyped required column");
  }
  records::ChatConversationIO card;
  card.id = row.column_text(0);
  card.title = row.column_text(1);
  card.created_at = row.column_int64(2);
  card.updated_at = row.column_int64(3);
  card.summary = opt_text(row, 4);
  legacy = opt_text(row, 5);
  // A NULL count reads as 0, whereas a NULL last_resumed_at below stays absent.
  card.resume_count = opt_int(row, 6).value_or(0);
  card.last_resumed_at = opt_int(row, 7);
  card.meeting_id = opt_text(row, 8);
  return card;
}

// Uses the monotonic clock, so a change of the system time does not distort the figure; fractions
// are cut off, so 1.9 ms gives 1.
std::int64_t elapsed_ms(const core::clock::Clock& clock, core::clock::MonoTime start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(clock.monotonic_now() - start)
      .count();
}

}  // namespace

Result<std::vector<records::ChatConversationIO>> read_all_conversations(Connection& connection) {
  // Messages grouped by conversation id. The query sorts each conversation's rows by time, so
  // push_back alone keeps every list in order. Rows with a NULL source are taken along with those
  // of card_message_source; other sources are left out.
  std::unordered_map<std::string, std::vector<records::ChatMessageIO>> messages;
  {
    BV_ASSIGN_OR_RETURN(
        auto query,
        connection.prepare("SELECT conversation_id, id, role, content, timestamp, attached_files, "
                           "source, had_screenshot FROM messages WHERE (source = ?1 OR source IS "
                           "NULL) ORDER BY conversation_id, timestamp ASC"));
    BV_TRY(query.bind_text(1, card_message_source));
    BV_TRY(query.for_each_row([&](const Statement& row) -> Status {
      // This row starts with conversation_id, while the one in read_conversation_by_id starts with
      // id, so map_message is handed two column layouts; keep both in mind when changing either
      // query.
      BV_ASSIGN_OR_RETURN(records::ChatMessageIO message, records::map_message(row));
      messages[row.column_text(0)].push_back(std::move(message));
      return {};
    }));
  }

  std::unordered_map<std::string, nlohmann::json> entries;
  {
    BV_ASSIGN_OR_RETURN(auto query,
                        connection.prepare("SELECT conversation_id, entry_json\n"
                                           "    FROM conversation_transcript_entries\n"
                                           "    ORDER BY conversation_id, ordinal ASC"));
    std::optional<std::string> parse_failure;
    Status read = query.for_each_row([&](const Statement& row) -> Status {
      Result<core::json::Document> parsed = core::json::parse(row.column_text(1));
      if (!parsed.has_value()) {
        // One entry that does not parse fails the whole list, not just the card it belongs to.
        parse_failure = fmt::format("parse transcript entry failed: {}", parsed.error());
        return error(*parse_failure);
      }
      // The array is created only at a conversation's first entry and later rows append to it in
      // ordinal order: rows (a,0), (a,1), (b,0) give a two elements and b one.
      auto [it, inserted] = entries.try_emplace(row.column_text(0), nlohmann::json::array());
      it->second.push_back(parsed->root().raw());
      return {};
    });
    if (!read.has_value()) return std::unexpected(std::move(read).error());
  }

  std::vector<records::ChatConversationIO> cards;
  BV_ASSIGN_OR_RETURN(auto query,
                      connection.prepare(std::string(card_columns) + " ORDER BY updated_at DESC"));
  BV_TRY(query.for_each_row([&](const Statement& row) -> Status {
    std::optional<std::string> legacy;
    BV_ASSIGN_OR_RETURN(records::ChatConversationIO card, map_card(row, legacy));
    // Entry rows win over the card's own transcript column. The legacy text is used only when the
    // conversation has no entry row at all, so the two sources are not mixed.
    if (auto it = entries.find(card.id); it != entries.end()) {
      card.transcript = std::move(it->second);
      // The content has been moved into the card, so the emptied slot is dropped. Entries whose
      // conversation has no card row stay in the map and do not reach the result.
      entries.erase(it);
    } else {
      card.transcript = records::opt_string_to_json(legacy);
    }
    if (auto it = messages.find(card.id); it != messages.end()) {
      card.messages = std::move(it->second);
      messages.erase(it);
    } else {
      // Sets an empty list rather than leaving the optional unset, so a card without messages
      // still carries a list.
      card.messages.emplace();
    }
    cards.push_back(std::move(card));
    return {};
  }));
  return cards;
}

Result<std::optional<records::ChatConversationIO>> read_conversation_by_id(Connection& connection,
                                                                           std::string_view id) {
  std::optional<records::ChatConversationIO> card;
  std::optional<std::string> legacy;
  {
    BV_ASSIGN_OR_RETURN(auto query,
                        connection.prepare(std::string(card_columns) + " WHERE id = ?1"));
    BV_TRY(query.bind_text(1, id));
    BV_ASSIGN_OR_RETURN(auto step, query.step());
    // An unknown id is a success without a card, and neither its transcript nor its messages are
    // queried.
    if (step != platform::sqlite::Step::row) return std::optional<records::ChatConversationIO>();
    // Must run while the statement is still on its row; the statement ends with this block, before
    // the next reads prepare theirs.
    BV_ASSIGN_OR_RETURN(card, map_card(query, legacy));
  }
  BV_ASSIGN_OR_RETURN(card->transcript, read_transcript(connection, id, legacy));

  BV_ASSIGN_OR_RETURN(
      auto query,
      connection.prepare("SELECT id, role, content, timestamp, attached_files, source, "
                         "had_screenshot FROM messages WHERE conversation_id = ?1 AND (source = "
                         "?2 OR source IS NULL) ORDER BY timestamp ASC"));
  BV_TRY(query.bind_text(1, id));
  BV_TRY(query.bind_text(2, card_message_source));
  // Engages the optional before rows arrive: the callback dereferences it, and a card without
  // messages still gets an empty list.
  card->messages.emplace();
  BV_TRY(query.for_each_row([&](const Statement& row) -> Status {
    BV_ASSIGN_OR_RETURN(records::ChatMessageIO message, records::map_message(row));
    card->messages->push_back(std::move(message));
    return {};
  }));
  return card;
}

Result<std::vector<records::ConversationSummaryIO>> read_conversation_summaries(
    Connection& connection, const core::clock::Clock& clock) {
  const core::clock::MonoTime start = clock.monotonic_now();
  struct Stats {
    std::int64_t count = 0;
    std::optional<std::int64_t> first, last;
  };
  std::unordered_map<std::string, Stats> stats;
  {
    // Rows with card_message_source count unless their id starts with bv-user- or bv-assistant-;
    // rows with a NULL source count whatever their id. The full reads keep those ids, so a count
    // can be lower than the length of the same card's message list. UNION ALL matters: a plain
    // UNION would merge two messages of one conversation that share a timestamp and count them as
    // one.
    BV_ASSIGN_OR_RETURN(
        auto query,
        connection.prepare(
            "SELECT conversation_id, COUNT(*), MIN(ts), MAX(ts) FROM (\n"
            "    SELECT conversation_id, timestamp AS ts FROM messages WHERE source = ?1\n"
            "    AND id NOT LIKE 'bv-user-%' AND id NOT LIKE 'bv-assistant-%'\n"
            "    UNION ALL\n"
            "    SELECT conversation_id, timestamp AS ts FROM messages WHERE source IS NULL\n"
            ") GROUP BY conversation_id"));
    BV_TRY(query.bind_text(1, card_message_source));
    BV_TRY(query.for_each_row([&](const Statement& row) -> Status {
      stats[row.column_text(0)] = Stats{row.column_int64(1), opt_int(row, 2), opt_int(row, 3)};
      return {};
    }));
  }
  // Taken between the two queries so that the log shows the counting separately; total_ms below
  // includes it.
  const std::int64_t stats_ms = elapsed_ms(clock, start);

  std::vector<records::ConversationSummaryIO> cards;
  BV_ASSIGN_OR_RETURN(auto query,
                      connection.prepare("SELECT id, title, created_at, updated_at, summary, "
                                         "resume_count, last_resumed_at, meeting_id FROM "
                                         "conversations ORDER BY updated_at DESC"));
  BV_TRY(query.for_each_row([&](const Statement& row) -> Status {
    records::ConversationSummaryIO card;
    card.id = row.column_text(0);
    card.title = row.column_text(1);
    card.created_at = row.column_int64(2);
    card.updated_at = row.column_int64(3);
    card.summary = opt_text(row, 4);
    // Column numbers differ from map_card's because this query does not select transcript:
    // resume_count is 5 here and 6 there.
    card.resume_count = opt_int(row, 5).value_or(0);
    card.last_resumed_at = opt_int(row, 6);
    card.meeting_id = opt_text(row, 7);
    // A conversation with no counted messages has no entry in the map, so its card keeps the
    // default count and times.
    if (auto it = stats.find(card.id); it != stats.end()) {
      card.message_count = it->second.count;
      card.first_message_at = it->second.first;
      card.last_message_at = it->second.last;
    }
    cards.push_back(std::move(card));
    return {};
  }));
  if (logging::enabled()) {
    logging::write("[HubTiming] sql conversations={} stats_ms={} total_ms={}", cards.size(),
                   stats_ms, elapsed_ms(clock, start));
  }
  return cards;
}

Result<std::vector<records::ChatConversationIO>> get_all_conversations(const host::Host& host) {
  // An error from the read, such as one bad transcript entry, also drops the cached connection, so
  // the next reader pays for a fresh open.
  return connection::with_user_read_conn(host,
                                         [](Connection& c) { return read_all_conversations(c); });
}

Result<std::optional<records::ChatConversationIO>> get_conversation_by_id(const host::Host& host,
                                                                          std::string_view id) {
  if (is_blank(id)) return std::optional<records::ChatConversationIO>();
  // Capturing the id as a view is enough because the reader has finished before
  // with_user_read_conn returns.
  return connection::with_user_read_conn(
      host, [id](Connection& c) { return read_conversation_by_id(c, id); });
}

Result<std::vector<records::ConversationSummaryIO>> get_conversation_summaries(
    const host::Host& host) {
  return connection::with_user_read_conn(
      host, [&host](Connection& c) { return read_conversation_summaries(c, *host.clock); });
}

}  // namespace db::user_db::conversations
