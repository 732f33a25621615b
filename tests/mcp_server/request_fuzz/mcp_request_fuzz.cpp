// libFuzzer target for the MCP service's request bodies: each input is posted
// once without a session (by a client of its own, whose sessions may come and
// go) and once in a session another client opened before. Properties: every
// answer has one of the service's statuses; a JSON answer is one JSON-RPC
// message ("jsonrpc" "2.0", an id that is a string, a number or null, exactly
// one of "result" and "error"); text the strict reader refuses answers -32700;
// a request's answer carries the request's own id; and the other client's
// session still answers a ping afterwards.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "core/json.h"
#include "mcp_server/http/service.h"

namespace {

namespace http = mcp_server::http;
using nlohmann::json;

[[noreturn]] void finding(const char* what, std::string_view bytes) {
  std::fprintf(stderr, "%s: %.*s\n", what, static_cast<int>(bytes.size()), bytes.data());
  std::abort();
}

const mcp_server::auth::AuthedClient holder{.id = "holder", .name = "H", .scopes = {}, .user = "u"};
const mcp_server::auth::AuthedClient caller{.id = "caller", .name = "C", .scopes = {}, .user = "u"};

struct World {
  http::Service service{mcp_server::tools::App{.version = "1.0.0"}, {}};
  std::string session;

  World() {
    const http::ServiceResponse opened =
        service.handle({.method = "POST",
                        .body = R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{}})",
                        .client = &holder});
    for (const auto& [name, value] : opened.headers) {
      if (name == http::session_header) session = value;
    }
    if (session.empty()) finding("no session", opened.body);
  }
};

void check_answer(const http::ServiceResponse& answer, std::string_view body) {
  switch (answer.status) {
    case 200:
    case 202:
    case 400:
    case 404:
      break;
    default:
      finding("unexpected status", body);
  }
  if (answer.status == 202) {
    if (!answer.body.empty()) finding("a 202 with a body", body);
    return;
  }
  if (answer.content_type != "application/json") finding("not JSON", body);
  const json reply = json::parse(answer.body, nullptr, false);
  if (!reply.is_object() || reply.value("jsonrpc", json()) != "2.0") finding("no JSON-RPC", body);
  const auto id = reply.find("id");
  if (id == reply.end() || !(id->is_string() || id->is_number() || id->is_null())) {
    finding("an answer's id", body);
  }
  if (reply.contains("result") == reply.contains("error")) finding("result and error", body);

  const Result<core::json::Document> sent = core::json::parse(body);
  if (!sent.has_value()) {
    if (reply.value("/error/code"_json_pointer, json()) != -32700) finding("not -32700", body);
    return;
  }
  const json& request = sent->root().raw();
  if (answer.status == 200 && request.is_object() && request.contains("id") &&
      request.at("id") != *id) {
    finding("another id", body);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static World* const world = new World();
  const std::string body(reinterpret_cast<const char*>(data), size);
  check_answer(world->service.handle({.method = "POST", .body = body, .client = &caller}), body);
  check_answer(
      world->service.handle(
          {.method = "POST", .session_id = world->session, .body = body, .client = &holder}),
      body);
  const http::ServiceResponse pong =
      world->service.handle({.method = "POST",
                             .session_id = world->session,
                             .body = R"({"jsonrpc":"2.0","id":9,"method":"ping"})",
                             .client = &holder});
  if (pong.body != R"({"id":9,"jsonrpc":"2.0","result":{}})") finding("the session is gone", body);
  return 0;
}
