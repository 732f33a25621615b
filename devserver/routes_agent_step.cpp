// The stand-in's streamed Meeting Pi agent steps (devserver/meeting_pi_stream.h).
#include <algorithm>
#include <charconv>
#include <string>

#include "devserver/detail/routes.h"
#include "devserver/meeting_pi_stream.h"

namespace devserver {
namespace {

using nlohmann::json;
using nlohmann::ordered_json;

// Waited before each piece when the events are sent one per piece, so an answer of 30 events takes
// about 300 ms.
constexpr std::chrono::milliseconds word_pause{10};

// One data line is enough for an event because dump() without an indent escapes line breaks inside
// strings. The second line end makes the blank line that closes a server-sent event.
std::string block(const json& event, bool crlf) {
  const char* eol = crlf ? "\r\n" : "\n";
  return std::string("event: message") + eol + "data: " + event.dump() + eol + eol;
}

// The text of the first user message, parts joined.
std::string user_text(const ordered_json& body) {
  // The first user message counts, not the latest, so a directive in the opening prompt stays in
  // force through the later steps that send the conversation again. No usable message gives an
  // empty text, which holds no directives.
  const auto messages = body.find("messages");
  if (messages == body.end() || !messages->is_array()) return {};
  for (const auto& message : *messages) {
    if (message.is_object() && message.value("role", std::string()) == "user" &&
        message.contains("content"))
      return detail::message_text(message);
  }
  return {};
}

// The end() test must come first, since a missing list cannot be dereferenced. The count tells the
// caller how far the conversation has got.
std::size_t tool_results(const ordered_json& body) {
  const auto messages = body.find("messages");
  return messages == body.end() ? 0 : detail::tool_result_count(*messages);
}

// The number after "[stand-in:<key>=", or `fallback`.
std::size_t directive_number(const std::string& text, const std::string& key,
                             std::size_t fallback) {
  const std::string marker = "[stand-in:" + key + "=";
  const std::size_t at = text.find(marker);
  if (at == std::string::npos) return fallback;
  std::size_t value = fallback;
  const char* first = text.data() + at + marker.size();
  std::from_chars(first, text.data() + text.size(), value);
  return value;
}

// The input count follows the size of the request, a quarter of its serialized bytes: a 400-byte
// body reports 100. The other counts are fixed.
json usage_for(const ordered_json& body) {
  return json{{"input_tokens", body.dump().size() / 4},
              {"output_tokens", 12},
              {"cached_tokens", 0},
              {"cache_write_tokens", 0}};
}

}  // namespace

Scripted meeting_pi_stream(const std::vector<json>& events, const MeetingPiStreamOptions& options) {
  Scripted answer;
  answer.status = options.status;
  answer.headers = {{"Content-Type", "text/event-stream"}};
  // A status outside 2xx drops the events and the stall option. With no pieces and the default
  // stream end, is_streamed() is false and the JSON body is sent as an ordinary answer.
  if (options.status < 200 || options.status > 299) {
    answer.headers = {{"Content-Type", "application/json"}};
    answer.body = R"({"error":"scripted failure of the local stand-in"})";
    return answer;
  }
  std::string all;
  std::vector<std::string> blocks;
  for (const json& event : events) blocks.push_back(block(event, options.crlf));
  // Zero has to be handled apart, because the cutting loop below would never advance with a step
  // of 0.
  if (options.chunk_bytes == 0) {
    for (std::string& b : blocks) answer.stream.push_back({std::move(b), options.pause});
  } else {
    // Joining before cutting lets a piece span two events. Blocks of 50 and 30 bytes cut at 40
    // give two pieces, the second starting with the last 10 bytes of the first event.
    for (const std::string& b : blocks) all += b;
    for (std::size_t at = 0; at < all.size(); at += options.chunk_bytes) {
      answer.stream.push_back({all.substr(at, options.chunk_bytes), options.pause});
    }
  }
  if (options.stall) answer.stream_end = StreamEnd::stall;
  return answer;
}

namespace detail {

Scripted meeting_pi_agent_step(const ordered_json& body) {
  const std::string text = user_text(body);
  MeetingPiStreamOptions options;
  options.crlf = text.find("[stand-in:crlf]") != std::string::npos;
  options.chunk_bytes = directive_number(text, "chunks", 0);
  options.status = static_cast<int>(directive_number(text, "status", 200));
  // Word by word, unless the pieces are cut by size.
  options.pause = options.chunk_bytes == 0 ? word_pause : std::chrono::milliseconds(0);
  const bool stall = text.find("[stand-in:stall]") != std::string::npos;

  std::vector<json> events;
  // Only the JSON value true marks a warm-up. It is answered before any tool or text is
  // considered, yet the status, line-end and chunk directives still apply through options.
  if (const auto warm = body.find("warm"); warm != body.end() && *warm == true) {
    events.push_back({{"type", "done"}, {"finish_reason", "stop"}, {"usage", usage_for(body)}});
    options.pause = {};
    return meeting_pi_stream(events, options);
  }
  // Once a tool result is in the messages this branch is passed over, so the folder is listed once
  // and the next step goes on to the text. A stalled answer skips it too, as it has to break off
  // within the text.
  if (tool_results(body) == 0 && detail::offers_tool(body, "ls") && !stall) {
    events.push_back({{"type", "text_delta"},
                      {"delta", "Looking at the meeting folder first."},
                      {"phase", "commentary"}});
    events.push_back({{"type", "tool_call"},
                      {"id", "call_stand_in_ls"},
                      {"name", "ls"},
                      {"arguments", R"({"path":"."})"}});
    // The step ends here, so a search or error directive takes effect only in the step that brings
    // the tool results. The token is a fixed string that this function does not read back.
    events.push_back({{"type", "done"},
                      {"finish_reason", "tool_calls"},
                      {"usage", usage_for(body)},
                      {"continuation_token", std::string(64, 'c')}});
    return meeting_pi_stream(events, options);
  }
  if (text.find("[stand-in:search]") != std::string::npos) {
    events.push_back({{"type", "web_search"},
                      {"id", "ws_stand_in"},
                      {"status", "started"},
                      {"query", "stand-in search"}});
    // Both events carry the same id, which ties the result to its start.
    events.push_back({{"type", "web_search"},
                      {"id", "ws_stand_in"},
                      {"status", "done"},
                      {"query", "stand-in search"},
                      {"sources",
                       {{{"url", "https://example.test/stand-in"}, {"title", "Stand-in result"}},
                        {{"url", "ftp://example.test/skipped"}, {"title", "Not a web page"}}}}});
  }
  std::string answer = "This answer comes from the local stand-in back end, not from an AI model. ";
  answer += "You asked: \"" + text + "\". ";
  answer += "It used " + std::to_string(tool_results(body)) + " tool results.";
  std::size_t start = 0;
  while (start < answer.size()) {
    std::size_t space = answer.find(' ', start);
    // Each word keeps its trailing space, so the deltas joined together give the answer exactly.
    // Cutting after a space also never splits a multi-byte character, which dump() would reject.
    space = space == std::string::npos ? answer.size() : space + 1;
    events.push_back({{"type", "text_delta"},
                      {"delta", answer.substr(start, space - start)},
                      {"phase", "final_answer"}});
    if (stall) break;
    start = space;
  }
  // No done or error event is added, so the client has the first word, "This ", and an open
  // connection.
  if (stall) {
    options.stall = true;
    return meeting_pi_stream(events, options);
  }
  // The error takes the place of done and comes after the whole text, so a client meets it with a
  // full answer already shown.
  if (text.find("[stand-in:error]") != std::string::npos) {
    events.push_back({{"type", "error"}, {"message", "scripted error of the local stand-in"}});
  } else {
    events.push_back({{"type", "done"}, {"finish_reason", "stop"}, {"usage", usage_for(body)}});
  }
  return meeting_pi_stream(events, options);
}

}  // namespace detail
}  // namespace devserver
