/*
 * Updates one existing card, found by its id. save_summary hands owned strings to a blocking
 * worker, save opens the database and logs the outcome, and save_summary_row picks the statement
 * and turns an update that matched no row into an error.
 */
#include "db/user_db/summaries.h"

#include <utility>

#include "core/blocking_pool.h"
#include "db/user_db/connection.h"
#include "logging/logging.h"

namespace db::user_db::summaries {

Status save_summary_row(platform::sqlite::Connection& connection, std::string_view conversation_id,
                        const std::optional<std::string>& title, std::string_view summary) {
  // The lambda gathers any failure of preparing, binding or stepping into one Status, so the
  // prefix is added in a single place below.
  Status updated = [&]() -> Status {
    // A missing title leaves the column as it is; an empty string counts as a title and is stored.
    if (title.has_value()) {
      BV_ASSIGN_OR_RETURN(
          platform::sqlite::Statement statement,
          connection.prepare("UPDATE conversations SET title = ?1, summary = ?2 WHERE id = ?3"));
      BV_TRY(statement.bind_text(1, *title));
      BV_TRY(statement.bind_text(2, summary));
      BV_TRY(statement.bind_text(3, conversation_id));
      BV_TRY(statement.step());
      return {};
    }
    BV_ASSIGN_OR_RETURN(platform::sqlite::Statement statement,
                        connection.prepare("UPDATE conversations SET summary = ?1 WHERE id = ?2"));
    BV_TRY(statement.bind_text(1, summary));
    BV_TRY(statement.bind_text(2, conversation_id));
    BV_TRY(statement.step());
    return {};
  }();
  if (!updated.has_value()) {
    return error((title.has_value() ? "Failed to save title/summary to conversations table: "
                                    : "Failed to save summary to conversations table: ") +
                 updated.error());
  }
  // The count belongs to the latest completed write on this connection, so it is read only after
  // success and before any other write. SQLite counts matched rows even when the values stay the
  // same, so saving an identical summary again is not reported as not found.
  if (connection.changes() == 0) {
    return error("Conversation not found: " + std::string(conversation_id));
  }
  return {};
}

Status save(const host::Host& host, std::string_view conversation_id,
            const std::optional<std::string>& title, std::string_view summary) {
  // A failed open and a failed update both end up in `saved`, so either is logged once below.
  Status saved = [&]() -> Status {
    BV_ASSIGN_OR_RETURN(connection::OpenDb db, connection::prepare_and_open(host));
    return save_summary_row(db.connection, conversation_id, title, summary);
  }();
  if (saved.has_value()) {
    logging::write("[DB] Summary saved successfully for conversation: {}", conversation_id);
  } else {
    logging::write("[DB] save_summary failed for conversation {}: {}", conversation_id,
                   saved.error());
  }
  return saved;
}

boost::asio::awaitable<Status> save_summary(std::string conversation_id,
                                            std::optional<std::string> title, std::string summary) {
  auto work = [id = std::move(conversation_id), card_title = std::move(title),
               text = std::move(summary)]() {
    return save(*host::process_host(), id, card_title, text);
  };
  co_return co_await core::async::run_blocking(std::move(work), "save_summary worker join error: ");
}

}  // namespace db::user_db::summaries
