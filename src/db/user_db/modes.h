// The signed-in user's custom modes (instruction sets for kinds of meetings) in
// the `custom_modes` table: the listing and whole-list save of the web
// interface, and the single-mode insert, update and delete of the MCP mode
// tools. Contents are not checked beyond their JSON types.
//
// Threads and blocking: the Host-taking functions open a fresh keyed connection
// (never the shared read one) and block; call them on a blocking-pool worker.
// The IPC bodies move that work onto the pool themselves. Every write holds one
// process-wide lock, so a whole-list save and a single-mode write never
// interleave inside this process.
//
// Failure: the open's error text unchanged, the database's text, or the save's
// "clear custom_modes failed: {}" / "insert custom_mode failed: {}". A save is
// all or nothing.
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

namespace db::user_db::modes {

struct CustomModeRow {
  std::string id;
  std::string name;
  std::string prompt;
  std::optional<std::string> category;  // written as null when absent
  std::int64_t created_at = 0;          // Unix ms
};
constexpr auto json_record(core::json::Tag<CustomModeRow>) {
  using core::json::field;
  return core::json::record<CustomModeRow>(
      "CustomModeRow", field<&CustomModeRow::id>("id"), field<&CustomModeRow::name>("name"),
      field<&CustomModeRow::prompt>("prompt"), field<&CustomModeRow::category>("category"),
      field<&CustomModeRow::created_at>("createdAt"));
}

// One mode of a save, as the web interface sends it; other keys are ignored.
struct CustomModeInput {
  std::string id;
  std::string name;
  std::string prompt;
  std::optional<std::string> category;
  std::optional<std::int64_t> created_at;  // Unix ms
};
constexpr auto json_record(core::json::Tag<CustomModeInput>) {
  using core::json::field;
  return core::json::record<CustomModeInput>(
      "CustomModeInput", field<&CustomModeInput::id>("id"), field<&CustomModeInput::name>("name"),
      field<&CustomModeInput::prompt>("prompt"), field<&CustomModeInput::category>("category"),
      field<&CustomModeInput::created_at>("createdAt"));
}

// The modes in display order (position, then creation time).
Result<std::vector<CustomModeRow>> list(const host::Host& host);

// Replaces the whole list: entries with a blank id are skipped (positions keep
// the list indexes); created_at is the entry's, else the one stored for that
// exact id, else now; one updated_at for every row.
Status save(const host::Host& host, const std::vector<CustomModeInput>& modes);

// A new mode after the last position; a stored id fails on the primary key.
Status insert_custom_mode(const host::Host& host, std::string_view id, std::string_view name,
                          std::string_view prompt, std::optional<std::string_view> category);
// Replaces name, prompt and category (none clears it); an unknown id succeeds.
Status update_custom_mode(const host::Host& host, std::string_view id, std::string_view name,
                          std::string_view prompt, std::optional<std::string_view> category);
// Removes the mode; an unknown id succeeds.
Status delete_custom_mode(const host::Host& host, std::string_view id);

// IPC commands. A worker that does not finish answers
// "<command> worker join error: {}".
boost::asio::awaitable<Result<std::vector<CustomModeRow>>> db_get_all_custom_modes();
boost::asio::awaitable<Status> db_save_custom_modes(std::vector<CustomModeInput> modes);

}  // namespace db::user_db::modes
