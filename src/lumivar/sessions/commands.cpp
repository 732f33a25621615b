/*
 * Runs the blocking listing on the pool and takes the meeting copies out of its result.
 */
#include "lumivar/sessions/commands.h"

#include <utility>

#include "core/blocking_pool.h"
#include "lumivar/sessions/listing.h"
#include "mode_files/agent_session.h"

namespace lumivar::sessions {

std::vector<AgentSession> agent_sessions(const Stores& stores,
                                         const std::optional<std::string>& folder,
                                         const std::set<std::string>& meeting_copies) {
  std::vector<AgentSession> chats =
      list(stores, folder ? std::optional<std::string_view>(*folder) : std::nullopt);
  // list() has already cut its answer to list_limit, so 100 chats with 3 copies among them leave
  // 97; older chats do not move up.
  std::erase_if(chats, [&](const AgentSession& chat) { return meeting_copies.contains(chat.id); });
  return chats;
}

boost::asio::awaitable<std::vector<AgentSession>> lumivar_agent_sessions(
    std::optional<std::string> folder) {
  // The stores and the register of copies are read inside the lambda, so that work too happens on
  // the pool and not on the calling strand.
  auto work = [folder = std::move(folder)] {
    return agent_sessions(Stores::for_user(), folder, mode_files::agent_session::meeting_copies());
  };
  Result<std::vector<AgentSession>> chats =
      co_await core::async::run_blocking(std::move(work), "session task failed: ");
  if (!chats.has_value()) co_return std::vector<AgentSession>{};
  co_return std::move(*chats);
}

}  // namespace lumivar::sessions
