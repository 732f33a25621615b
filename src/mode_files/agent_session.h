// The agent sessions of connected folders: at most one outside agent's saved
// chat attached to each folder (mode_agent_sessions), so the agent feature can
// resume it in the folder, and the ever-growing set of chat ids that were made
// as meeting copies of such chats (lumivar_meeting_copies), which the agent
// feature hides when it lists an agent's saved chats. create_table() creates
// and migrates both tables as one step of the mode-file table setup.
//
// Every operation without a connection argument takes the shared per-user
// connection (storage::lock_conn, whose failure texts pass through) and holds it
// to its end; statements are parameterised. Nothing is logged here.
// Threads: any; every operation blocks on the connection.
#pragma once
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/result.h"

namespace platform::sqlite {
class Connection;
}  // namespace platform::sqlite

namespace mode_files::agent_session {

inline constexpr std::string_view database_closed_text = "database closed";
inline constexpr std::string_view not_connected_text =
    "This folder is no longer connected to the mode.";

struct AttachedSession {
  std::string directory_id;
  std::string mode_id;
  std::string dir_path;
  std::string agent;
  std::string session_id;
  std::string title;
  bool fork = true;
  std::optional<std::string> copy_id;
  bool operator==(const AttachedSession&) const = default;
};

// Errors: "create mode_agent_sessions: {}", "inspect mode_agent_sessions: {}",
// "add copy_id: {}", "create lumivar_meeting_copies: {}", "seed
// lumivar_meeting_copies: {}".
Status create_table(platform::sqlite::Connection& connection);

// The folder's (mode id, folder path). Errors: not_connected_text, "find
// directory: {}".
Result<std::pair<std::string, std::string>> directory_on(platform::sqlite::Connection& connection,
                                                         std::string_view directory_id);
Result<std::string> directory_path(std::string_view directory_id);

// Attaches a chat to the folder, replacing any earlier one and forgetting its
// meeting copy (which stays in the copy set). Error: "attach session: {}".
Result<AttachedSession> attach(std::string_view directory_id, std::string_view agent,
                               std::string_view session_id, std::string_view title, bool fork);
// Removing nothing is success. Error: "detach session: {}".
Status detach(std::string_view directory_id);

// Attachments whose folder row still exists. Errors: "prepare attached sessions:
// {}", "query attached sessions: {}", "read attached session: {}".
Result<std::optional<AttachedSession>> for_directory(std::string_view directory_id);
Result<std::vector<AttachedSession>> for_mode(std::string_view mode_id);

// Every remembered meeting-copy chat id; the empty set on any failure.
std::set<std::string> meeting_copies();

// Records the copy on the folder's attachment (none: no change) and in the copy
// set (an existing id keeps its first time); two statements, no transaction.
// Errors: "remember meeting copy: {}", "list meeting copy: {}".
Status set_copy(std::string_view directory_id, std::string_view copy_id);

}  // namespace mode_files::agent_session
