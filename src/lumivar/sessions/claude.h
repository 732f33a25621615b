// Claude Code's saved chats: one JSON-lines file per chat, named with the chat
// id and ".jsonl", in a subfolder of the projects folder named after the chat's
// working folder (its project folder name).
//
// Threads: any; blocks on the disk. Nothing fails: no file gives no chat.
#pragma once
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "lumivar/sessions/session.h"

namespace lumivar::sessions {

// How much of the end of a chat file larger than head_bytes is read for its
// latest title records.
inline constexpr std::size_t claude_tail_bytes = 65'536;

// The folder text with every character other than an ASCII letter or digit
// (each non-ASCII character whole) replaced by one "-": /Users/ana/my.app
// gives -Users-ana-my-app.
std::string project_folder_name(std::string_view folder);

// The chat file: first in the folder's own project folder, then in every
// subfolder of `projects` in listing order.
std::optional<std::filesystem::path> claude_path(const std::filesystem::path& projects,
                                                 std::string_view id, std::string_view folder);

// The chat a file holds: its id from the file name, its folder from the first
// "cwd", its title from the newest "ai-title" record, else the first user
// message, else the newest "last-prompt" record.
std::optional<AgentSession> claude_session(const std::filesystem::path& file,
                                           std::int64_t modified);

}  // namespace lumivar::sessions
