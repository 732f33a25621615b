// pi-coding-agent's saved chats: one JSON-lines file per chat in a subfolder of
// its sessions folder, whose first line is the chat's "session" header; file
// names end with "_", the chat id and ".jsonl".
//
// Threads: any; blocks on the disk. Nothing fails: no file gives no chat.
#pragma once
#include <cstdint>
#include <filesystem>
#include <optional>

#include "lumivar/sessions/session.h"

namespace lumivar::sessions {

// The chat a file holds: id and folder from its header (the first parsed line
// only), the title from the first user message; absent without either.
std::optional<AgentSession> pi_session(const std::filesystem::path& file, std::int64_t modified);

}  // namespace lumivar::sessions
