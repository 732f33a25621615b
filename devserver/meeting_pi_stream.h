// The stand-in's Meeting Pi agent steps: the back end answers a Meeting Pi
// model step (a body with "meeting_pi_session": true) as server-sent events,
// one JSON event per "data:" line (text_delta, tool_call, web_search, done
// with usage and, before a tool round, a continuation token; error).
//
// Tests script an answer with meeting_pi_stream() and Server::queue(); the
// built-in route answers deterministically: a warm-up gets "done"; a first
// step that is offered "ls" lists the workspace; otherwise the text says that
// it comes from the local stand-in. A prompt can script the built-in answer
// in its text: "[stand-in:crlf]" ends lines with CRLF, "[stand-in:chunks=N]"
// sends N-byte pieces, "[stand-in:status=N]" answers that status,
// "[stand-in:stall]" stops after the first text piece and keeps the
// connection open, "[stand-in:error]" ends with an error event,
// "[stand-in:search]" runs a web search with one usable source first.
#pragma once
#include <chrono>
#include <cstddef>
#include <nlohmann/json.hpp>
#include <vector>

#include "devserver/devserver.h"

namespace devserver {

struct MeetingPiStreamOptions {
  // 0: one piece per event; otherwise the stream is cut into pieces of this
  // many bytes, wherever that falls.
  std::size_t chunk_bytes = 0;
  bool crlf = false;
  int status = 200;
  // After the events: nothing more, the connection held open.
  bool stall = false;
  std::chrono::milliseconds pause{0};
};

Scripted meeting_pi_stream(const std::vector<nlohmann::json>& events,
                           const MeetingPiStreamOptions& options = {});

namespace detail {
// The built-in answer to a Meeting Pi agent step of an authenticated caller.
Scripted meeting_pi_agent_step(const nlohmann::ordered_json& body);
}  // namespace detail

}  // namespace devserver
