// The summary of a meeting card: `save_summary` stores the text the back end
// generated (and optionally a new title) on an existing card; it never creates
// one, and leaves every other column (updated_at included) alone.
//
// Threads and blocking: save_summary_row and save run SQL on the caller's
// thread (a blocking-pool worker); the IPC body moves the work there itself.
//
// Failure: "Conversation not found: {}" with the card id, "Failed to save
// title/summary to conversations table: {}" / "Failed to save summary to
// conversations table: {}" with the database's text, or the open's text. Each
// outcome is written to the detailed log with the card id.
#pragma once
#include <boost/asio/awaitable.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.h"
#include "db/user_db/host.h"
#include "platform/sqlite/sqlite.h"

namespace db::user_db::summaries {

// One UPDATE in autocommit; texts are stored exactly as passed.
Status save_summary_row(platform::sqlite::Connection& connection, std::string_view conversation_id,
                        const std::optional<std::string>& title, std::string_view summary);

// Opens the user's database, saves and logs the outcome.
Status save(const host::Host& host, std::string_view conversation_id,
            const std::optional<std::string>& title, std::string_view summary);

// IPC command save_summary(conversationId, title?, summary). A worker that does
// not finish answers "save_summary worker join error: {}".
boost::asio::awaitable<Status> save_summary(std::string conversation_id,
                                            std::optional<std::string> title, std::string summary);

}  // namespace db::user_db::summaries
