// What every mode tool shares: the six built-in modes, the lookup of a mode by
// its id (built-in ids first, then the user's custom modes), the scope check,
// the two standard failure answers, the readiness of the mode-file store and
// the lookup of a stored file whose mode still exists.
//
// Threads and blocking: everything here may run on any thread. find_mode,
// mode_name, custom_modes, ensure_files_db and own_file block on the user
// database or the mode-file store (run them on a tool thread, never on the
// async runtime); gate, internal and not_found only queue an audit entry.
//
// Failure: lookups answer the store's error text, which callers hand to
// internal(); it goes to the log only and never reaches the client.
//
// The parameter records shared by the mode tools (ModeIdArgs, FileIdArgs) are in
// args.h, included here.
#pragma once
#include <array>
#include <chrono>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/result.h"
#include "db/user_db/modes.h"
#include "mcp_server/auth.h"
#include "mcp_server/modes/args.h"
#include "mcp_server/tools/frame.h"
#include "mode_files/app_handle.h"
#include "mode_files/storage/records.h"

namespace mcp_server::modes {

struct BuiltInMode {
  std::string_view id;
  std::string_view name;
};

// In the order list_modes lists them. A built-in mode has no instructions and no
// category here.
inline constexpr std::array<BuiltInMode, 6> BUILT_IN_MODES = {{
    {"general", "General"},
    {"sales", "Sales"},
    {"recruiting", "Recruiting"},
    {"team_meet", "Team Meet"},
    {"looking_for_work", "Looking for work"},
    {"lecture", "Lecture"},
}};

// The built-in mode with exactly this id (byte for byte), if any.
const BuiltInMode* built_in_mode(std::string_view id);

// The mode find_mode found: a built-in mode (its display name) or a custom mode
// (its stored row).
struct Owner {
  std::variant<BuiltInMode, db::user_db::modes::CustomModeRow> mode;

  bool is_built_in() const;
  // The built-in display name or the custom mode's stored name.
  std::string name() const;
  // The stored row of a custom mode; null for a built-in one.
  const db::user_db::modes::CustomModeRow* custom() const;
};

// The message of every "failed" answer.
inline constexpr std::string_view failed_text =
    "Brisvale could not do that. Try again, or do it in the app.";

// The module's error result {"error": code, "message": message}.
inline tools::ToolResult fail(std::string_view code, std::string_view message) {
  return tools::fail(code, message);
}

// Passes (none) when the client holds `scope`; otherwise records
// "insufficient_scope" for `tool` and answers the insufficient-scope result.
std::optional<tools::ToolResult> gate(const auth::AuthedClient& client, std::string_view scope,
                                      std::string_view tool,
                                      std::chrono::steady_clock::time_point start);

// Logs "[MCP] {tool} failed: {first 160 characters of cause}", records "error"
// and answers "failed" with failed_text.
tools::ToolResult internal(const auth::AuthedClient& client, std::string_view tool,
                           std::chrono::steady_clock::time_point start, std::string_view cause);

// Records "not_found" and answers "not_found" with "No {noun} with that id."
// (noun "mode", "file" or "folder").
tools::ToolResult not_found(const auth::AuthedClient& client, std::string_view tool,
                            std::chrono::steady_clock::time_point start, std::string_view noun);

// The custom modes in list order (position, then creation time).
Result<std::vector<db::user_db::modes::CustomModeRow>> custom_modes(const tools::App& app);

// A built-in id answers without touching the database (so a custom mode stored
// under a built-in id is never found); otherwise the first custom mode with
// exactly that id, or none.
Result<std::optional<Owner>> find_mode(const tools::App& app, std::string_view id);

// find_mode for a tool call: the mode, or the answer that ends the call (internal()
// when the lookup fails, not_found() with `noun` when nothing has that id).
std::expected<Owner, tools::ToolResult> mode_for_call(const tools::App& app,
                                                      const auth::AuthedClient& client,
                                                      std::string_view tool,
                                                      std::chrono::steady_clock::time_point start,
                                                      std::string_view id,
                                                      std::string_view noun = "mode");

// The name of the mode find_mode finds, or none.
Result<std::optional<std::string>> mode_name(const tools::App& app, std::string_view id);

// Makes the mode-file store ready for the signed-in user (opening it when
// needed).
Status ensure_files_db(const tools::App& app);

// The stored file with that id whose mode still exists; none when there is no
// such row or its mode is gone. Makes the store ready first.
Result<std::optional<mode_files::storage::ModeFile>> own_file(const tools::App& app,
                                                              std::string_view file_id);

// The mode-file commands' view of the application: events through app.desktop,
// the data folder from the host's environment.
mode_files::app_handle::AppHandle files_app(const tools::App& app);

// Sends "modes:changed" (payload null) to every window, so that the web
// interface reloads its modes. A failure to send is ignored.
void announce_modes_changed(const tools::App& app);

}  // namespace mcp_server::modes
