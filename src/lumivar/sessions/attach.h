// Attaching an outside agent's saved chat to a mode folder (a folder connected
// to a mode), removing the attachment and listing attachments: the three IPC
// commands the interface calls and the record it is answered with. The
// attachments live in the connected-folder store (mode_files/agent_session.h);
// the chat is confirmed in the agents' own stores before it is attached.
//
// Threads: the commands are coroutines for any strand of the runtime; their
// work runs on the blocking pool through blocking() and they never block the
// runtime. The *_session functions below are that work: they block on the
// store and the disk.
#pragma once
#include <boost/asio/awaitable.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/blocking_pool.h"
#include "core/json.h"
#include "core/result.h"
#include "lumivar/sessions/stores.h"
#include "lumivar/tool/connector.h"

namespace mode_files::agent_session {
struct AttachedSession;
}  // namespace mode_files::agent_session

namespace lumivar::sessions {

inline constexpr std::string_view chat_not_in_folder_text =
    "That chat is not in this folder any more. Pick another one.";
inline constexpr std::string_view unknown_agent_text = "Unknown agent.";
inline constexpr std::string_view session_task_failed_text = "session task failed: ";

// An attachment as the interface sees it (no copy id, mode id or folder path).
struct Attached {
  std::string directory_id;
  tool::Connector connector;
  std::string session_id;
  std::string title;
  bool fork = true;
  friend bool operator==(const Attached&, const Attached&) = default;
};

// {"directoryId", "connector": {"kind": ...}, "sessionId", "title", "fork"}.
constexpr auto json_record(core::json::Tag<Attached>) {
  using core::json::field;
  return core::json::record<Attached>(
      "Attached", field<&Attached::directory_id>("directoryId"),
      field<&Attached::connector>("connector"), field<&Attached::session_id>("sessionId"),
      field<&Attached::title>("title"), field<&Attached::fork>("fork"));
}

// The agent program of a stored agent text: exactly "claude", "codex" or "pi".
std::optional<tool::Connector> connector_named(std::string_view agent);

// The row as the interface sees it; none when its agent text is unknown.
std::optional<Attached> attached_view(const mode_files::agent_session::AttachedSession& row);

// Runs `work` on the blocking pool; a failure to complete it is "session task
// failed: " followed by the cause.
template <class F>
auto blocking(F work) {
  return core::async::run_blocking(std::move(work), std::string(session_task_failed_text));
}

// The commands' work. Errors: the store's texts (mode_files/agent_session.h),
// chat_not_in_folder_text, unknown_agent_text.
Result<Attached> attach_session(const Stores& stores, std::string_view directory_id,
                                tool::Connector connector, std::string_view session_id, bool fork);
Status detach_session(std::string_view directory_id);
// In the order of the ids; folders without an attachment (or with an unknown
// agent) add nothing. The first store error fails the whole list.
Result<std::vector<Attached>> attached_sessions(const std::vector<std::string>& directory_ids);

// IPC lumivar_attach_session: confirms the chat in the folder and attaches it,
// replacing an earlier attachment and forgetting its meeting copy.
boost::asio::awaitable<Result<Attached>> lumivar_attach_session(std::string directory_id,
                                                                tool::Connector connector,
                                                                std::string session_id, bool fork);
// IPC lumivar_detach_session: removing a folder without an attachment succeeds.
boost::asio::awaitable<Status> lumivar_detach_session(std::string directory_id);
// IPC lumivar_attached_sessions.
boost::asio::awaitable<Result<std::vector<Attached>>> lumivar_attached_sessions(
    std::vector<std::string> directory_ids);

}  // namespace lumivar::sessions
