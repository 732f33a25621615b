// The mode tools that reach the user's own files and folders: attach a file to
// a mode (copied into the mode-file store as if uploaded in the app), remove a
// stored file, connect a project folder to a mode (walked, recorded, indexed in
// the background) and disconnect it. Every path a client names passes the path
// guard (mcp_server/paths/guard.h) first and only its canonical form is used.
// Each success sends "modes:changed" and shows the user a notice; refusals of
// the mode-file store reach the client as "refused", cut to 200 characters.
//
// One folder connection runs at a time: CONNECTING is set for the duration of
// connect_folder and a second call meanwhile is answered "busy". It guards no
// data; disconnections and the interface's own connect are not held back.
//
// Threads and blocking: the bodies are blocking functions for the server's tool
// threads; they block on the guard's metadata reads, the copy of an upload, the
// folder walk and the mode-file store.
#pragma once
#include <atomic>
#include <chrono>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"
#include "core/result.h"
#include "mcp_server/auth.h"
#include "mcp_server/modes/args.h"
#include "mcp_server/tools/frame.h"

namespace mcp_server::modes {

// attach_file_to_mode, connect_folder_to_mode.
struct PathArgs {
  std::string mode_id;
  std::string path;  // an absolute path on this computer
};
constexpr auto json_record(core::json::Tag<PathArgs>) {
  using core::json::field;
  return core::json::record<PathArgs>("PathArgs", {.deny_unknown_fields = false},
                                      field<&PathArgs::mode_id>("mode_id"),
                                      field<&PathArgs::path>("path"));
}

// disconnect_folder_from_mode.
struct FolderIdArgs {
  std::string folder_id;
};
constexpr auto json_record(core::json::Tag<FolderIdArgs>) {
  using core::json::field;
  return core::json::record<FolderIdArgs>("FolderIdArgs", {.deny_unknown_fields = false},
                                          field<&FolderIdArgs::folder_id>("folder_id"));
}

inline constexpr std::string_view busy_text =
    "Another folder is being connected. Try again when it is done.";

// The scope all four tools need.
inline constexpr std::string_view files_write_scope = "modes:write";

// Records "refused" for `tool` and answers the failure "refused" with the first
// 200 characters of the mode-file store's refusal text.
tools::ToolResult store_refused(const auth::AuthedClient& client, std::string_view tool,
                                std::chrono::steady_clock::time_point start, std::string_view text);

// Set while connect_folder_to_mode runs its connection; process-wide.
inline std::atomic<bool> CONNECTING{false};

tools::Answer attach_file_to_mode(const PathArgs& args, const tools::Request& request);
tools::Answer remove_file_from_mode(const FileIdArgs& args, const tools::Request& request);
tools::Answer connect_folder_to_mode(const PathArgs& args, const tools::Request& request);
tools::Answer disconnect_folder_from_mode(const FolderIdArgs& args, const tools::Request& request);

// The connection pipeline behind connect_folder_to_mode, for a folder the guard
// accepted: the mode-file store made ready, the folder walked and recorded (or
// the mode's existing folder found), its indexing started, then
// "modes:changed" and the notice. Answers {file_count, folder_id, status} or
// the error text the tool passes on as "refused".
Result<nlohmann::json> connect_folder(const tools::App& app, const auth::AuthedClient& client,
                                      std::string_view mode_id, std::string_view mode_name,
                                      const std::filesystem::path& folder);

// The four tools by name, for the handler's registrations.
std::vector<tools::ToolEntry> file_folder_tool_entries();

}  // namespace mcp_server::modes
