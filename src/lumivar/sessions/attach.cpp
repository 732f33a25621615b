#include "lumivar/sessions/attach.h"

#include <utility>

#include "lumivar/sessions/listing.h"
#include "mode_files/agent_session.h"

namespace lumivar::sessions {

namespace agent_session = mode_files::agent_session;

std::optional<tool::Connector> connector_named(std::string_view agent) {
  for (const tool::Connector connector : tool::all_connectors) {
    if (agent == tool::program_name(connector)) return connector;
  }
  return std::nullopt;
}

std::optional<Attached> attached_view(const agent_session::AttachedSession& row) {
  const std::optional<tool::Connector> connector = connector_named(row.agent);
  if (!connector) return std::nullopt;
  return Attached{.directory_id = row.directory_id,
                  .connector = *connector,
                  .session_id = row.session_id,
                  .title = row.title,
                  .fork = row.fork};
}

Result<Attached> attach_session(const Stores& stores, std::string_view directory_id,
                                tool::Connector connector, std::string_view session_id, bool fork) {
  BV_ASSIGN_OR_RETURN(const std::string folder, agent_session::directory_path(directory_id));
  const std::optional<AgentSession> chat = find(stores, connector, session_id, folder);
  if (!chat) return error(std::string(chat_not_in_folder_text));
  BV_ASSIGN_OR_RETURN(const agent_session::AttachedSession row,
                      agent_session::attach(directory_id, tool::program_name(connector), chat->id,
                                            chat->title, fork));
  std::optional<Attached> view = attached_view(row);
  if (!view) return error(std::string(unknown_agent_text));
  return std::move(*view);
}

Status detach_session(std::string_view directory_id) { return agent_session::detach(directory_id); }

Result<std::vector<Attached>> attached_sessions(const std::vector<std::string>& directory_ids) {
  std::vector<Attached> out;
  for (const std::string& id : directory_ids) {
    BV_ASSIGN_OR_RETURN(const std::optional<agent_session::AttachedSession> row,
                        agent_session::for_directory(id));
    if (!row) continue;
    if (std::optional<Attached> view = attached_view(*row)) out.push_back(std::move(*view));
  }
  return out;
}

boost::asio::awaitable<Result<Attached>> lumivar_attach_session(std::string directory_id,
                                                                tool::Connector connector,
                                                                std::string session_id, bool fork) {
  auto work = [directory_id = std::move(directory_id), connector,
               session_id = std::move(session_id), fork] {
    return attach_session(Stores::for_user(), directory_id, connector, session_id, fork);
  };
  co_return co_await blocking(std::move(work));
}

boost::asio::awaitable<Status> lumivar_detach_session(std::string directory_id) {
  auto work = [directory_id = std::move(directory_id)] { return detach_session(directory_id); };
  co_return co_await blocking(std::move(work));
}

boost::asio::awaitable<Result<std::vector<Attached>>> lumivar_attached_sessions(
    std::vector<std::string> directory_ids) {
  auto work = [directory_ids = std::move(directory_ids)] {
    return attached_sessions(directory_ids);
  };
  co_return co_await blocking(std::move(work));
}

}  // namespace lumivar::sessions
