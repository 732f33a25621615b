// Whole-card writes of meeting cards: create, update, delete, delete all, and the
// resume count; plus write_message, the chat-message writer shared with the
// in-meeting chat.
//
// Create and update run in one "BEGIN DEFERRED" transaction: all of the card, its
// transcript rows and its messages, or nothing. Deleting one card or all cards
// runs in one write transaction too, so a failure never leaves a card without its
// messages or transcript. An update whose `updatedAt` is 0 (not given) keeps the
// stored update time.
//
// Threads and blocking: database I/O on the caller's connection, on a
// blocking-pool worker.
//
// Failure: the error texts the interface sees; begin and commit failures give the
// database's own text.
#pragma once
#include <cstdint>
#include <string_view>

#include "core/clock.h"
#include "core/result.h"
#include "db/user_db/records.h"
#include "platform/sqlite/sqlite.h"

namespace db::user_db::conversations {

inline constexpr std::string_view invalid_conversation_text = "Invalid conversation data";
inline constexpr std::string_view conversation_not_found_text = "Conversation not found";
inline constexpr std::string_view card_message_source = "summary_chat";

// The statement of a plain message insert (?1 id, ?2 card id, ?3 role, ?4
// content, ?5 timestamp, ?6 attached files, ?7 source, ?8 had-screenshot).
extern const std::string_view insert_message_sql;
// The same, merging into a message of the same card: role, content and time
// replaced, attached files only when given, had-screenshot never back to 0, the
// source kept. A message id of another card is left alone.
extern const std::string_view upsert_message_sql;

// Whether `text` is empty or only Unicode white space.
bool is_blank(std::string_view text);

// Stores `message` of card `card_id` with `statement_sql` (the eight parameters
// above). A blank id or a role other than "user", "assistant" or "system" writes
// nothing and succeeds. Errors: "insert message failed: {}".
Status write_message(platform::sqlite::Connection& connection, std::string_view card_id,
                     const records::ChatMessageIO& message, std::string_view default_source,
                     std::string_view statement_sql, bool had_screenshot);

// Errors: "Invalid conversation data", "insert conversation failed: {}", the
// transcript replacement's texts, "insert message failed: {}", the database's
// own text for begin and commit. Times of 0 become `clock`'s current time.
Status create_conversation(platform::sqlite::Connection& connection,
                           const records::ChatConversationIO& card,
                           const core::clock::Clock& clock = core::clock::system_clock());

// Errors: "Invalid conversation data", "update conversation failed: {}",
// "Conversation not found", the transcript replacement's texts, "insert message
// failed: {}", the database's own text for begin and commit.
Status update_conversation(platform::sqlite::Connection& connection,
                           const records::ChatConversationIO& card);

// Whether a card row was deleted (false for a blank id). Errors: "delete
// messages failed: {}", "delete transcript entries failed: {}", "delete
// conversation failed: {}", the database's own text for begin and commit.
Result<bool> delete_conversation(platform::sqlite::Connection& connection, std::string_view id);

// Errors: "delete all messages failed: {}", "delete all transcript entries
// failed: {}", "delete all conversations failed: {}", begin and commit as above.
Status delete_all_conversations(platform::sqlite::Connection& connection);

// Adds one to the card's resume count, sets its last resume and update times to
// now and returns the new count (0 for a blank or unknown id). Errors: "increment
// resume_count failed: {}", the database's own text for the read-back.
Result<std::int64_t> increment_resume_count(
    platform::sqlite::Connection& connection, std::string_view id,
    const core::clock::Clock& clock = core::clock::system_clock());

}  // namespace db::user_db::conversations
