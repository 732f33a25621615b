// The outside agents' saved chats, read from the agents' own stores (Claude
// Code's projects folder, Codex's threads database and rollout files,
// pi-coding-agent's sessions folder). This module only reads those stores: it
// never writes, renames or deletes anything in them and keeps no copy or cache;
// every call reads them afresh.
//
// Threads: any; no shared state. The readers block on the file system (and the
// Codex database), so call them from the blocking pool or a background thread.
// Nothing here fails with an error: an unreadable store gives fewer chats.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

#include "core/json.h"
#include "lumivar/tool/connector.h"

namespace lumivar::sessions {

// One saved chat of an outside agent.
struct AgentSession {
  tool::Connector connector;
  std::string id;               // as the agent recorded it; always a valid chat id
  std::string title;            // never empty
  std::string folder;           // the working folder as recorded, not normalised
  std::int64_t updated_ms = 0;  // last change, Unix milliseconds; 0 when unknown
  friend bool operator==(const AgentSession&, const AgentSession&) = default;
};

// {"connector": {"kind": ...}, "id", "title", "folder", "updatedMs"}.
constexpr auto json_record(core::json::Tag<AgentSession>) {
  using core::json::field;
  return core::json::record<AgentSession>(
      "AgentSession", {}, field<&AgentSession::connector>("connector"),
      field<&AgentSession::id>("id"), field<&AgentSession::title>("title"),
      field<&AgentSession::folder>("folder"), field<&AgentSession::updated_ms>("updatedMs"));
}

// 8 to 80 bytes, each an ASCII letter, an ASCII digit or "-". Ids go onto agent
// command lines and into file names only after passing this test.
bool is_valid_chat_id(std::string_view id);

}  // namespace lumivar::sessions
