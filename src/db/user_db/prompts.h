// The signed-in user's saved system prompts (named instruction texts) in the
// `system_prompts` table: list, read one, create, update and delete. Ids come
// from the database and are never reused; the timestamps are the column
// defaults and the table's update trigger (SQLite date-time text, UTC).
//
// Threads and blocking: the Host-taking functions open a fresh keyed connection
// and block; call them on a blocking-pool worker. The IPC bodies move the work
// onto the pool themselves.
//
// Failure: the texts' checks ("System prompt name cannot be empty", "System
// prompt text cannot be empty", "No fields to update") before any database
// work; the open's error unchanged; otherwise a text naming the step followed by
// the database's message. A create or update and its read-back form one
// transaction, so a reported failure never leaves a change behind.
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

namespace db::user_db::prompts {

struct SystemPromptRow {
  std::int64_t id = 0;
  std::string name;
  std::string prompt;
  std::string created_at;  // "YYYY-MM-DD HH:MM:SS", UTC
  std::string updated_at;
};
constexpr auto json_record(core::json::Tag<SystemPromptRow>) {
  using core::json::field;
  return core::json::record<SystemPromptRow>(
      "SystemPromptRow", field<&SystemPromptRow::id>("id"), field<&SystemPromptRow::name>("name"),
      field<&SystemPromptRow::prompt>("prompt"), field<&SystemPromptRow::created_at>("created_at"),
      field<&SystemPromptRow::updated_at>("updated_at"));
}

// Newest first.
Result<std::vector<SystemPromptRow>> list(const host::Host& host);
// Nothing when no row has the id.
Result<std::optional<SystemPromptRow>> get(const host::Host& host, std::int64_t id);
// Stores the trimmed texts and returns the row as stored.
Result<SystemPromptRow> create(const host::Host& host, std::string_view name,
                               std::string_view prompt);
// Replaces the given texts (trimmed) and returns the row as stored. An id that is
// not stored fails with "read-back of updated system prompt failed: {}".
Result<SystemPromptRow> update(const host::Host& host, std::int64_t id,
                               std::optional<std::string_view> name,
                               std::optional<std::string_view> prompt);
// "System prompt not found" when no row has the id.
Status remove(const host::Host& host, std::int64_t id);

// IPC commands. A worker that does not finish answers the command's name
// without "db_" followed by " worker join error: {}".
boost::asio::awaitable<Result<std::vector<SystemPromptRow>>> db_get_all_system_prompts();
boost::asio::awaitable<Result<std::optional<SystemPromptRow>>> db_get_system_prompt_by_id(
    std::int64_t id);
boost::asio::awaitable<Result<SystemPromptRow>> db_create_system_prompt(std::string name,
                                                                        std::string prompt);
boost::asio::awaitable<Result<SystemPromptRow>> db_update_system_prompt(
    std::int64_t id, std::optional<std::string> name, std::optional<std::string> prompt);
boost::asio::awaitable<Status> db_delete_system_prompt(std::int64_t id);

}  // namespace db::user_db::prompts
