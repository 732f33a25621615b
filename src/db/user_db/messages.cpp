/*
 * Reads and saves the chat messages of one card that carry the meeting chat source. A read is a
 * single SELECT on the user's read connection, while a save opens its own connection, makes sure
 * the card row exists and then writes the batch in one transaction through
 * conversations::write_message with this file's upsert. The two coroutines at the end take over
 * their arguments and run these blocking functions on a worker.
 */
#include "db/user_db/messages.h"

#include <algorithm>
#include <utility>

#include "core/async_failure.h"
#include "core/blocking_pool.h"
#include "db/user_db/connection.h"
#include "db/user_db/conversations/write.h"

namespace db::user_db::messages {

namespace {

// A plain upsert keyed on the message id alone would replace a message of
// another card; the WHERE clause leaves such a row untouched.
constexpr std::string_view save_message_sql =
    "INSERT INTO messages (id, conversation_id, role, content, timestamp, attached_files, source, "
    "had_screenshot) VALUES (?1,?2,?3,?4,?5,?6,?7,?8) "
    "ON CONFLICT(id) DO UPDATE SET role = excluded.role, content = excluded.content, "
    "timestamp = excluded.timestamp, attached_files = excluded.attached_files, "
    "source = excluded.source, had_screenshot = excluded.had_screenshot "
    "WHERE messages.conversation_id = excluded.conversation_id";

}  // namespace

Result<std::vector<records::ChatMessageIO>> get_meeting_chat(const host::Host& host,
                                                             std::string_view conversation_id) {
  if (conversations::is_blank(conversation_id)) return std::vector<records::ChatMessageIO>{};
  // The lambda below refers to this copy by reference, so it has to live until the connection call
  // returns.
  const std::string id(conversation_id);
  return connection::with_user_read_conn(
      host, [&id](platform::sqlite::Connection& c) -> Result<std::vector<records::ChatMessageIO>> {
        // The source condition keeps the card's other chats out of the answer. Only the timestamp
        // orders the rows; SQL leaves the order of equal timestamps open.
        BV_ASSIGN_OR_RETURN(
            platform::sqlite::Statement query,
            c.prepare("SELECT id, role, content, timestamp, attached_files, source, "
                      "had_screenshot FROM messages WHERE conversation_id = ?1 AND source = ?2 "
                      "ORDER BY timestamp ASC"));
        BV_TRY(query.bind_text(1, id));
        BV_TRY(query.bind_text(2, meeting_chat_source));
        std::vector<records::ChatMessageIO> out;
        BV_TRY(query.for_each_row([&out](const platform::sqlite::Statement& row) -> Status {
          // A row that cannot be mapped becomes an error of the callback instead of being skipped.
          BV_ASSIGN_OR_RETURN(records::ChatMessageIO message, records::map_message(row));
          out.push_back(std::move(message));
          return {};
        }));
        return out;
      });
}

Status save_meeting_chat(const host::Host& host, std::string_view conversation_id,
                         const std::vector<records::ChatMessageIO>& messages,
                         const std::optional<std::string>& title,
                         const std::optional<std::vector<std::string>>& had_screenshot_ids) {
  if (conversations::is_blank(conversation_id) || messages.empty()) return {};
  BV_ASSIGN_OR_RETURN(connection::OpenDb db, connection::prepare_and_open(host));
  platform::sqlite::Connection& c = db.connection;
  // A clock set before 1970 gives 0 instead of a negative time. The value is used for a new card's
  // two times only.
  const std::int64_t now = std::max<std::int64_t>(0, host.clock->unix_millis());

  // The lambda gathers the prepare, bind and step failures in one Status, so a single place below
  // can add the prefix.
  Status ensured = [&]() -> Status {
    // For a card that already exists, OR IGNORE leaves its title and both times as they are, so
    // the title argument counts only when the card is new.
    BV_ASSIGN_OR_RETURN(platform::sqlite::Statement insert,
                        c.prepare("INSERT OR IGNORE INTO conversations (id, title, created_at, "
                                  "updated_at) VALUES (?1, ?2, ?3, ?4)"));
    BV_TRY(insert.bind_text(1, conversation_id));
    // Only a missing title gets the default; a given but empty one is stored empty.
    BV_TRY(insert.bind_text(2, title.has_value() ? std::string_view(*title) : default_card_title));
    BV_TRY(insert.bind_int64(3, now));
    BV_TRY(insert.bind_int64(4, now));
    BV_TRY(insert.step());
    return {};
  }();
  if (!ensured.has_value()) return error("ensure conversation row failed: " + ensured.error());

  // The card insert above ran outside this transaction and is already committed, which is why a
  // failing batch does not take the card with it.
  BV_ASSIGN_OR_RETURN(platform::sqlite::Transaction tx,
                      c.begin(platform::sqlite::TransactionKind::deferred));
  for (const records::ChatMessageIO& message : messages) {
    // Without an id list no message is flagged. With the list {"b"} and messages "a" and "b", only
    // "b" is. An upsert also rewrites the stored flag, so saving "b" again without the list clears
    // it.
    const bool flagged = had_screenshot_ids.has_value() &&
                         std::find(had_screenshot_ids->begin(), had_screenshot_ids->end(),
                                   message.id) != had_screenshot_ids->end();
    // An error returns before the commit, so no earlier message of the batch is kept either.
    BV_TRY(conversations::write_message(c, conversation_id, message, meeting_chat_source,
                                        save_message_sql, flagged));
  }
  return tx.commit();
}

boost::asio::awaitable<Result<std::vector<records::ChatMessageIO>>> db_get_meeting_chat_messages(
    std::string conversation_id) {
  // The worker's closure owns the id, so the blocking call does not depend on the coroutine's own
  // parameter.
  auto work = [id = std::move(conversation_id)]() {
    return get_meeting_chat(*host::process_host(), id);
  };
  co_return co_await core::async::run_blocking(
      std::move(work), core::async::join_error_prefix("db_get_meeting_chat_messages"));
}

boost::asio::awaitable<Status> db_save_meeting_chat_messages(
    std::string conversation_id, std::vector<records::ChatMessageIO> messages,
    std::optional<std::string> title, std::optional<std::vector<std::string>> had_screenshot_ids) {
  // The closure takes over all four arguments, which avoids copying the batch and keeps the
  // references passed to save_meeting_chat valid while it runs.
  auto work = [id = std::move(conversation_id), batch = std::move(messages),
               card_title = std::move(title), flagged = std::move(had_screenshot_ids)]() {
    return save_meeting_chat(*host::process_host(), id, batch, card_title, flagged);
  };
  co_return co_await core::async::run_blocking(
      std::move(work), core::async::join_error_prefix("db_save_meeting_chat_messages"));
}

}  // namespace db::user_db::messages
