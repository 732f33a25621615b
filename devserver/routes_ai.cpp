// The AI routes: the chat stream (server-sent events), single agent steps and
// the compaction of a live meeting's running summary. The stand-in runs no
// model: its answers are plain texts built from what it was sent, and they say
// that they come from the local stand-in.
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "devserver/detail/routes.h"
#include "devserver/meeting_pi_stream.h"

namespace devserver::detail {
namespace {

// The pause between the stand-in's answer pieces, so a development build shows
// the answer arriving word by word.
constexpr std::chrono::milliseconds piece_pause{15};

// A missing member and one of another type both read as empty, so the handlers below need no
// separate error path for optional fields.
std::string text_member(const nlohmann::ordered_json& body, const char* key) {
  const auto found = body.find(key);
  return found != body.end() && found->is_string() ? found->get<std::string>() : std::string();
}

// dump() without an indent stays on one line, so a single data prefix covers the item, and the
// empty line after it ends the event.
std::string data_line(const nlohmann::ordered_json& item) {
  return "data: " + item.dump() + "\n\n";
}

// The stand-in's answer to a chat question, in words.
std::vector<std::string> chat_answer_words(const nlohmann::ordered_json& body) {
  std::string text = "This answer comes from the local stand-in back end, not from an AI model. ";
  const std::string question = text_member(body, "user_message");
  text += "You asked: \"" + question + "\".";
  const std::string transcript = text_member(body, "transcript");
  if (!transcript.empty()) {
    // size() counts bytes, not characters: a transcript of "é" in UTF-8 is reported as 2 bytes.
    text += " The meeting transcript it was given holds " + std::to_string(transcript.size()) +
            " bytes.";
  }
  const std::string mode = text_member(body, "mode");
  if (!mode.empty()) text += " Mode: " + mode + ".";
  std::vector<std::string> words;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t space = text.find(' ', start);
    // The space stays with the word before it, so "You asked:" becomes "You " and "asked:", and
    // joining the words restores the text. start moves past at least one character each round,
    // which ends the loop.
    space = space == std::string::npos ? text.size() : space + 1;
    words.push_back(text.substr(start, space - start));
    start = space;
  }
  return words;
}

// The caller is checked before the body, so a request that fails both gets the authentication
// error. Both helpers hand back their failure as a finished answer, which is returned as it is. A
// good request gets the metadata event at once, then the text deltas, then the end marker.
Scripted chat_stream(Context& c) {
  const auto caller = authenticate(c);
  if (!caller.has_value()) return caller.error();
  const auto body = json_object_body(c);
  if (!body.has_value()) return body.error();
  Scripted answer;
  answer.headers = {{"Content-Type", "text/event-stream"}};
  nlohmann::ordered_json metadata;
  metadata["brisvale_metadata"] = {{"source", "local-stand-in"}, {"model", "stand-in"}};
  answer.stream.push_back({data_line(metadata), {}});
  const std::vector<std::string> words = chat_answer_words(*body);
  // Three words per delta, as a model's tokens would come.
  for (std::size_t i = 0; i < words.size(); i += 3) {
    // The last delta takes what is left: 8 words go out as 3, 3 and 2.
    std::string delta;
    for (std::size_t j = i; j < std::min(words.size(), i + 3); ++j) delta += words[j];
    nlohmann::ordered_json item;
    // The text sits at choices[0].delta.content. array() is spelled out so that the nested braces
    // are taken as a list holding one object.
    item["choices"] = nlohmann::ordered_json::array({{{"delta", {{"content", delta}}}}});
    answer.stream.push_back({data_line(item), piece_pause});
  }
  // The end marker is not JSON, so it is written by hand; data_line() would put quotes around a
  // string.
  answer.stream.push_back({"data: [DONE]\n\n", piece_pause});
  return answer;
}

// Each user message overwrites the one before, so the last one wins, unlike the Meeting Pi steps,
// which read the first. With no user message the result is empty.
std::string last_user_text(const nlohmann::ordered_json& messages) {
  std::string text;
  for (const auto& message : messages) {
    if (message.is_object() && message.value("role", std::string()) == "user") {
      text = message_text(message);
    }
  }
  return text;
}

// A step of the meeting search agent, in the chat-completion form the real back
// end answers with: first one search of the meetings for the user's last
// question, then, once tool results came back, a text saying how many it read.
// Other steps are not the meeting search's.
std::optional<nlohmann::ordered_json> meeting_search_step(const nlohmann::ordered_json& body,
                                                          const nlohmann::ordered_json& messages) {
  // The number of tool results is the only state: none yet means a search is due, any at all means
  // the search is over. A client that sends the results back therefore gets a closing text rather
  // than a second search.
  const std::size_t results = tool_result_count(messages);
  nlohmann::ordered_json reply;
  if (results == 0 && offers_tool(body, "search_meetings")) {
    const nlohmann::ordered_json arguments = {{"query", last_user_text(messages)}};
    reply["content"] = nullptr;
    // The arguments travel as JSON text inside the JSON answer, so they are dumped to a string
    // first: a question "budget" is sent as the string {"query":"budget"}, which the client has to
    // parse again.
    reply["tool_calls"] = nlohmann::ordered_json::array(
        {{{"id", "call_stand_in_search_meetings"},
          {"type", "function"},
          {"function", {{"name", "search_meetings"}, {"arguments", arguments.dump()}}}}});
    reply["finish_reason"] = "tool_calls";
  } else if (results > 0) {
    reply["content"] =
        "This answer comes from the local stand-in back end, not from an AI model. It read " +
        std::to_string(results) + (results == 1 ? " tool result." : " tool results.");
    reply["tool_calls"] = nlohmann::ordered_json::array();
    reply["finish_reason"] = "stop";
  } else {
    // No results and no search_meetings tool on offer: the caller falls back to its general
    // answer.
    return std::nullopt;
  }
  reply["request_id"] = text_member(body, "request_id");
  return reply;
}

// Picks one of three answers by the shape of the body: a streamed Meeting Pi step when
// meeting_pi_session is exactly true, a meeting search step when the messages call for one, and
// otherwise a fixed text. The Meeting Pi test comes first, so such a body never reaches the search
// logic even if it offers search_meetings.
Scripted agent_step(Context& c) {
  const auto caller = authenticate(c);
  if (!caller.has_value()) return caller.error();
  const auto body = json_object_body(c);
  if (!body.has_value()) return body.error();
  if (const auto pi = body->find("meeting_pi_session"); pi != body->end() && *pi == true) {
    return meeting_pi_agent_step(*body);
  }
  const auto messages = body->find("messages");
  // A missing list and a value that is not an array both count as 0. A count above 0 therefore
  // also proves that messages can be dereferenced below.
  const std::size_t count =
      messages != body->end() && messages->is_array() ? messages->size() : std::size_t{0};
  if (count > 0) {
    if (auto step = meeting_search_step(*body, *messages)) return json_reply(200, *step);
  }
  // This fallback has a different form from the search step: content is a list of typed blocks,
  // and the end is told by stop_reason instead of finish_reason.
  nlohmann::ordered_json reply;
  reply["stop_reason"] = "end_turn";
  reply["content"] = nlohmann::ordered_json::array(
      {{{"type", "text"},
        {"text",
         "This step was answered by the local stand-in back end, not by an AI model. "
         "It received " +
             std::to_string(count) + " messages."}}});
  reply["request_id"] = text_member(*body, "request_id");
  return json_reply(200, reply);
}

Scripted compact_context(Context& c) {
  const auto caller = authenticate(c);
  if (!caller.has_value()) return caller.error();
  const auto body = json_object_body(c);
  if (!body.has_value()) return body.error();
  // New items are appended below the earlier summary, so nothing the client sent in it is lost.
  std::string summary = text_member(*body, "existing_summary");
  const auto items = body->find("items");
  std::size_t count = 0;
  if (items != body->end() && items->is_array()) {
    for (const auto& item : *items) {
      // Items that are not strings are skipped and not counted. With the summary "A" and the items
      // "b", 5 and "c", the text becomes "A", "- b" and "- c" on three lines, and the count is 2.
      if (!item.is_string()) continue;
      // The line break goes in only when there is text before it, so a first item without an
      // earlier summary does not start with an empty line.
      if (!summary.empty()) summary += "\n";
      summary += "- " + item.get<std::string>();
      ++count;
    }
  }
  nlohmann::ordered_json reply;
  reply["summary"] =
      "(Summary by the local stand-in, " + std::to_string(count) + " new items)\n" + summary;
  return json_reply(200, reply);
}

// Answers without a token, so it can be polled before anyone has signed in.
Scripted health(Context&) { return json_reply(200, {{"status", "ok"}}); }

Scripted stt_health(Context& c) {
  const auto caller = authenticate(c);
  if (!caller.has_value()) return caller.error();
  nlohmann::ordered_json reply;
  reply["ok"] = true;
  reply["reason"] = nullptr;
  return json_reply(200, reply);
}

// The body must be a JSON object but is not stored here; a test can read what was sent through
// Server::requests_for().
Scripted feedback(Context& c) {
  const auto caller = authenticate(c);
  if (!caller.has_value()) return caller.error();
  const auto body = json_object_body(c);
  if (!body.has_value()) return body.error();
  return json_reply(200, {{"received", true}});
}

Scripted transcribe(Context& c) {
  const auto caller = authenticate(c);
  if (!caller.has_value()) return caller.error();
  const std::string& body = c.request.body;
  // The body is measured as multipart data without parsing it: the content starts after the first
  // blank line, 4 bytes long, and ends before the last delimiter. With the blank line at 20 and
  // the delimiter at 124, that is 100 bytes. Searching for the delimiter from the back keeps the
  // same byte sequence inside the audio from ending the count early.
  const std::size_t start = body.find("\r\n\r\n");
  const std::size_t end = body.rfind("\r\n--");
  const std::size_t bytes =
      start != std::string::npos && end != std::string::npos && end > start ? end - start - 4 : 0;
  nlohmann::ordered_json reply;
  reply["text"] = "(local stand-in, no speech recognition) received " + std::to_string(bytes) +
                  " bytes of audio";
  return json_reply(200, reply);
}

Scripted analyze_image(Context& c) {
  const auto caller = authenticate(c);
  if (!caller.has_value()) return caller.error();
  const auto body = json_object_body(c);
  if (!body.has_value()) return body.error();
  nlohmann::ordered_json reply;
  // The size is that of the base64 text as sent; the image is not decoded, so invalid base64 is
  // accepted as well.
  reply["description"] = "The local stand-in cannot see images; it received " +
                         std::to_string(text_member(*body, "image_base64").size()) +
                         " characters of base64 and the prompt \"" + text_member(*body, "prompt") +
                         "\".";
  return json_reply(200, reply);
}

// The stand-in's intent label for a text, by a few phrases (the real back end
// runs a classifier).
std::string stand_in_intent(std::string text) {
  // The phrases below are in lower case, so the text, a copy owned by this function, is lowered in
  // place first. The cast to unsigned char is needed because tolower() is undefined for the
  // negative values that bytes of UTF-8 text can have as char.
  for (char& ch : text) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  const auto has = [&text](std::initializer_list<const char*> phrases) {
    for (const char* p : phrases) {
      if (text.find(p) != std::string::npos) return true;
    }
    return false;
  };
  // The order of the tests decides when several phrases match. "What was our final decision about
  // pricing" holds both "decision about" and "final decision" and is a decision_query because
  // questions are tested first. Likewise "remind me what we agreed" is an action_request, not a
  // decision.
  if (has({"what did we decide", "what was decided", "what was our decision", "decision about"})) {
    return "decision_query";
  }
  if (has({"remind me", "action item", "i need to", "add a task", "todo"})) return "action_request";
  if (has({"we decided", "let's go with", "we agreed", "final decision"})) return "decision";
  return "general_chat";
}

Scripted classify_intent(Context& c) {
  const auto caller = authenticate(c);
  if (!caller.has_value()) return caller.error();
  const auto body = json_object_body(c);
  if (!body.has_value()) return body.error();
  // A missing or non-string text is classified as empty, which matches no phrase and gives
  // general_chat rather than an error.
  return json_reply(200, {{"intent", stand_in_intent(text_member(*body, "text"))}});
}

}  // namespace

// The paths here are literal and differ from one another, so their order among themselves does not
// matter. A new handler has to call authenticate() itself, as nothing in this table asks for it.
void add_ai_routes(std::vector<Route>& routes) {
  routes.push_back({"POST", "/api/ai/chat/stream", chat_stream});
  routes.push_back({"POST", "/api/ai/agent/step", agent_step});
  routes.push_back({"POST", "/api/ai/context/compact", compact_context});
  routes.push_back({"GET", "/health", health});
  routes.push_back({"GET", "/api/ai/stt/health", stt_health});
  routes.push_back({"POST", "/api/ai/feedback", feedback});
  routes.push_back({"POST", "/api/ai/stt/transcribe", transcribe});
  routes.push_back({"POST", "/api/ai/image/analyze", analyze_image});
  routes.push_back({"POST", "/api/ai/intent/classify", classify_intent});
}

}  // namespace devserver::detail
