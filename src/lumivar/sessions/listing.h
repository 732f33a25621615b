// The saved chats of all three agents together: a folder's chats newest first
// for the interface, and one chat confirmed by agent, id and folder before it
// is attached, resumed or compacted. Chats of Lumivar's own work folder are
// never listed or found.
//
// Threads: any; blocks on the disk (blocking pool or background threads). Keeps
// nothing between calls. Nothing fails: what cannot be read gives fewer chats.
#pragma once
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

#include "lumivar/sessions/session.h"
#include "lumivar/sessions/stores.h"

namespace lumivar::sessions {

// Chat files read per agent and call (Claude Code, Pi), the newest.
inline constexpr std::size_t chat_file_limit = 400;
// Chats in one listing.
inline constexpr std::size_t list_limit = 100;

// At most list_limit chats of the folder (of every folder without one), newest
// first; one per (agent, id).
std::vector<AgentSession> list(const Stores& stores, std::optional<std::string_view> folder);

// The chat with this id of this agent, when its recorded folder is `folder`.
// An invalid id reads nothing.
std::optional<AgentSession> find(const Stores& stores, tool::Connector connector,
                                 std::string_view id, std::string_view folder);

// The file of a Claude Code chat that find() confirms.
std::optional<std::filesystem::path> claude_file(const Stores& stores, std::string_view id,
                                                 std::string_view folder);

}  // namespace lumivar::sessions
