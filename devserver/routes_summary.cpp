// The meeting summary and the speaker-identity routes. The stand-in runs no
// model: the summary is built from the transcript's size and the names it was
// sent, the identity resolution resolves nobody, and both say that they come
// from the local stand-in. The same request always gets the same answer.
#include <nlohmann/json.hpp>

#include "devserver/detail/routes.h"

namespace devserver::detail {
namespace {

std::string joined_names(const nlohmann::ordered_json& names) {
  std::string out;
  if (!names.is_array()) return out;
  for (const auto& name : names) {
    if (!name.is_string()) continue;
    if (!out.empty()) out += ", ";
    out += name.get<std::string>();
  }
  return out;
}

Scripted summary(Context& c) {
  const auto caller = authenticate(c);
  if (!caller.has_value()) return caller.error();
  const auto body = json_object_body(c);
  if (!body.has_value()) return body.error();
  const auto transcript = body->find("transcriptions");
  if (transcript == body->end() || !transcript->is_string()) {
    return error_reply(422, "invalid_request", "transcriptions must be a string");
  }
  const std::size_t length = transcript->get_ref<const std::string&>().size();
  std::string content =
      "This summary comes from the local stand-in back end, not from an AI model. "
      "The transcript has " +
      std::to_string(length) + " bytes.";
  if (const auto speaker = body->find("speaker_name");
      speaker != body->end() && speaker->is_string()) {
    content += " Your speaker name: " + speaker->get<std::string>() + ".";
  }
  if (const auto expected = body->find("expected_participants"); expected != body->end()) {
    if (const std::string names = joined_names(*expected); !names.empty()) {
      content += " Expected participants: " + names + ".";
    }
  }
  nlohmann::ordered_json reply;
  reply["title"] = "Meeting summary (local stand-in)";
  reply["content"] = content;
  reply["source"] = "local-stand-in";
  return json_reply(200, reply);
}

Scripted discourse(Context& c) {
  const auto caller = authenticate(c);
  if (!caller.has_value()) return caller.error();
  nlohmann::ordered_json request;
  try {
    request = nlohmann::ordered_json::parse(c.request.body);
  } catch (const nlohmann::json::exception&) {
    return error_reply(400, "invalid_json", "the body is not JSON");
  }
  nlohmann::ordered_json reply;
  reply["identities"] = nlohmann::ordered_json::array();
  reply["note"] = "The local stand-in back end resolves no identities; it received " +
                  std::to_string(c.request.body.size()) + " bytes.";
  reply["source"] = "local-stand-in";
  return json_reply(200, reply);
}

}  // namespace

void add_summary_routes(std::vector<Route>& routes) {
  routes.push_back({"POST", "/api/ai/summary/generate", summary});
  routes.push_back({"POST", "/api/ai/discourse/resolve", discourse});
}

}  // namespace devserver::detail
