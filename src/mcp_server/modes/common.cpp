#include "mcp_server/modes/common.h"

#include <fmt/format.h>

#include <utility>

#include "core/utf8.h"
#include "logging/logging.h"
#include "mode_files/storage/file_rows.h"
#include "platform/desktop/desktop.h"
#include "rag/lifecycle.h"

namespace mcp_server::modes {

namespace {

// How much of an internal failure's cause the log line keeps.
constexpr std::size_t cause_log_chars = 160;

}  // namespace

const BuiltInMode* built_in_mode(std::string_view id) {
  for (const BuiltInMode& mode : BUILT_IN_MODES) {
    if (mode.id == id) return &mode;
  }
  return nullptr;
}

bool Owner::is_built_in() const { return std::holds_alternative<BuiltInMode>(mode); }

std::string Owner::name() const {
  if (const auto* built_in = std::get_if<BuiltInMode>(&mode)) return std::string(built_in->name);
  return std::get<db::user_db::modes::CustomModeRow>(mode).name;
}

const db::user_db::modes::CustomModeRow* Owner::custom() const {
  return std::get_if<db::user_db::modes::CustomModeRow>(&mode);
}

std::optional<tools::ToolResult> gate(const auth::AuthedClient& client, std::string_view scope,
                                      std::string_view tool,
                                      std::chrono::steady_clock::time_point start) {
  return tools::scope_gate(client, tool, {scope}, start);
}

tools::ToolResult internal(const auth::AuthedClient& client, std::string_view tool,
                           std::chrono::steady_clock::time_point start, std::string_view cause) {
  // The cause may hold invalid UTF-8 (an I/O text); cut on characters of its
  // valid form so the log line stays readable.
  const std::string valid = core::utf8::to_valid(cause);
  logging::write("[MCP] {} failed: {}", tool, core::utf8::first_chars(valid, cause_log_chars));
  tools::record(client, tool, "error", start);
  return fail("failed", failed_text);
}

tools::ToolResult not_found(const auth::AuthedClient& client, std::string_view tool,
                            std::chrono::steady_clock::time_point start, std::string_view noun) {
  tools::record(client, tool, "not_found", start);
  return fail("not_found", fmt::format("No {} with that id.", noun));
}

std::expected<Owner, tools::ToolResult> mode_for_call(const tools::App& app,
                                                      const auth::AuthedClient& client,
                                                      std::string_view tool,
                                                      std::chrono::steady_clock::time_point start,
                                                      std::string_view id, std::string_view noun) {
  Result<std::optional<Owner>> found = find_mode(app, id);
  if (!found.has_value()) return std::unexpected(internal(client, tool, start, found.error()));
  if (!found->has_value()) return std::unexpected(not_found(client, tool, start, noun));
  return std::move(**found);
}

Result<std::vector<db::user_db::modes::CustomModeRow>> custom_modes(const tools::App& app) {
  return db::user_db::modes::list(*tools::host_of(app));
}

Result<std::optional<Owner>> find_mode(const tools::App& app, std::string_view id) {
  if (const BuiltInMode* built_in = built_in_mode(id)) {
    return std::optional<Owner>(Owner{.mode = *built_in});
  }
  BV_ASSIGN_OR_RETURN(std::vector<db::user_db::modes::CustomModeRow> modes, custom_modes(app));
  for (db::user_db::modes::CustomModeRow& row : modes) {
    if (row.id == id) return std::optional<Owner>(Owner{.mode = std::move(row)});
  }
  return std::optional<Owner>();
}

Result<std::optional<std::string>> mode_name(const tools::App& app, std::string_view id) {
  BV_ASSIGN_OR_RETURN(std::optional<Owner> owner, find_mode(app, id));
  if (!owner.has_value()) return std::optional<std::string>();
  return std::optional<std::string>(owner->name());
}

Status ensure_files_db(const tools::App& app) {
  return rag::commands::ensure_rag_for_current_user(*tools::host_of(app));
}

Result<std::optional<mode_files::storage::ModeFile>> own_file(const tools::App& app,
                                                              std::string_view file_id) {
  using File = std::optional<mode_files::storage::ModeFile>;
  BV_TRY(ensure_files_db(app));
  BV_ASSIGN_OR_RETURN(File file, mode_files::storage::get_file(file_id));
  if (!file.has_value()) return File();
  BV_ASSIGN_OR_RETURN(std::optional<Owner> owner, find_mode(app, file->mode_id));
  // A stored file whose mode no longer exists counts as missing.
  if (!owner.has_value()) return File();
  return file;
}

mode_files::app_handle::AppHandle files_app(const tools::App& app) {
  // The host's environment names the application data folder, so a test host
  // keeps stored copies in its own folder.
  return mode_files::app_handle::AppHandle::from_desktop(app.desktop, *tools::host_of(app)->env);
}

void announce_modes_changed(const tools::App& app) {
  if (app.desktop == nullptr) return;
  // The interface reloads its list on the next change; a lost event is not
  // worth failing a write that already happened.
  (void)app.desktop->emit("modes:changed", "null");
}

}  // namespace mcp_server::modes
