// Reads of meeting cards: every card in full, one card in full, and the light
// card list with message statistics. A full card carries its transcript (its
// entry rows in ordinal order, else its legacy snapshot when that parses) and its
// card chat messages (source "summary_chat" or none) in ascending time; other
// chats (the in-meeting one) never appear. Lists are latest update first.
//
// The all-cards read runs three statements whatever the number of cards
// (messages and transcript rows are grouped in memory first); the card list one
// grouped statistics statement and one card statement.
//
// Threads and blocking: the functions taking a connection do database I/O on it;
// the ones taking a host run on the signed-in user's cached read connection
// (connection.h), one reader at a time. All run on blocking-pool workers.
//
// Failure: the database's own message, unprefixed; "parse transcript entry
// failed: {}" for a damaged transcript row; the read connection's texts.
#pragma once
#include <optional>
#include <string_view>
#include <vector>

#include "core/result.h"
#include "db/user_db/host.h"
#include "db/user_db/records.h"
#include "platform/sqlite/sqlite.h"

namespace db::user_db::conversations {

Result<std::vector<records::ChatConversationIO>> read_all_conversations(
    platform::sqlite::Connection& connection);

// None when no card has `id` (used exactly as given).
Result<std::optional<records::ChatConversationIO>> read_conversation_by_id(
    platform::sqlite::Connection& connection, std::string_view id);

// Logs "[HubTiming] sql conversations={} stats_ms={} total_ms={}" (detailed log),
// timed on `clock`'s monotonic time.
Result<std::vector<records::ConversationSummaryIO>> read_conversation_summaries(
    platform::sqlite::Connection& connection, const core::clock::Clock& clock);

// The same on the signed-in user's read connection. A blank id answers none at
// once, without the sign-in check.
Result<std::vector<records::ChatConversationIO>> get_all_conversations(const host::Host& host);
Result<std::optional<records::ChatConversationIO>> get_conversation_by_id(const host::Host& host,
                                                                          std::string_view id);
Result<std::vector<records::ConversationSummaryIO>> get_conversation_summaries(
    const host::Host& host);

}  // namespace db::user_db::conversations
