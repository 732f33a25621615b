// The IPC command lumivar_agent_sessions: the outside agents' saved chats of a
// folder (of every folder when "folder" is absent or null), newest first, less
// the chats the application made as meeting copies. It never answers an error:
// when its work on the blocking pool fails, the answer is an empty list.
//
// Threads: a coroutine for any strand of the runtime; it never blocks it.
#pragma once
#include <boost/asio/awaitable.hpp>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "lumivar/sessions/session.h"
#include "lumivar/sessions/stores.h"

namespace lumivar::sessions {

boost::asio::awaitable<std::vector<AgentSession>> lumivar_agent_sessions(
    std::optional<std::string> folder);

// The command's work: list() of the stores, without the chats whose id is
// among `meeting_copies`, whatever their agent.
std::vector<AgentSession> agent_sessions(const Stores& stores,
                                         const std::optional<std::string>& folder,
                                         const std::set<std::string>& meeting_copies);

}  // namespace lumivar::sessions
