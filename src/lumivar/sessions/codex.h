// Codex's saved chats, from its two stores under its home folder: the "threads"
// table of the newest threads database ("state_<n>.sqlite", opened read-only,
// never created) and the "rollout-*.jsonl" files below its "sessions" folder.
// A chat found in both is listed twice here; the listing across agents keeps one.
//
// Threads: any; blocks on the disk and the database. Each call opens and closes
// its own connection; Codex may be writing meanwhile. Nothing fails: an
// unreadable store gives no chats.
#pragma once
#include <cstddef>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "lumivar/sessions/session.h"

namespace lumivar::sessions {

// At most this many rollout files, the newest, are read per call.
inline constexpr std::size_t rollout_file_limit = 400;
// Rollout files are found in the walked folder and down to this many levels below.
inline constexpr int rollout_depth = 4;

// The threads database of `codex_home`: the entry "state_" + number + ".sqlite"
// with the greatest number (decimal, an optional "+", at most 2^32 - 1); of
// equal numbers the one listed later.
std::optional<std::filesystem::path> codex_database(const std::filesystem::path& codex_home);

// The chats of the threads table in the database's row order; with `id`, only
// that chat's row. Archived rows and rows without a folder give no chat.
std::vector<AgentSession> codex_threads(const std::filesystem::path& codex_home,
                                        std::optional<std::string_view> id);

// The chats of the rollout files below `folder`, newest file first; with `id`,
// only files whose names end with "-", the id and ".jsonl".
std::vector<AgentSession> codex_rollouts(const std::filesystem::path& folder,
                                         std::optional<std::string_view> id);

// Database chats, then rollout chats, whose folder is `folder` (all without one).
std::vector<AgentSession> codex_sessions(const std::filesystem::path& codex_home,
                                         std::optional<std::string_view> folder);

// The ids of the folder's Codex chats in the user's Codex home.
std::set<std::string> codex_chat_ids(std::string_view folder);

// The chat a Codex run made: of the chats that are not `source` and were not in
// `known`, the one changed last (of equal times the later in the list).
std::optional<std::string> new_codex_chat(const std::vector<AgentSession>& chats,
                                          const std::set<std::string>& known,
                                          std::string_view source);

}  // namespace lumivar::sessions
