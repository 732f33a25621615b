#include "mcp_server/http/service.h"

#include <algorithm>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <variant>

#include "core/json.h"
#include "core/text_case.h"
#include "core/utf8.h"
#include "core/uuid.h"
#include "logging/logging.h"
#include "mcp_server/tools/handler.h"

namespace mcp_server::http {
namespace {

using nlohmann::json;

constexpr std::int64_t parse_error_code = -32700;
constexpr std::int64_t invalid_request_code = -32600;
constexpr std::int64_t session_not_found_code = -32001;
constexpr std::int64_t internal_error_code = -32603;

std::string rpc_error_text(const json& id, std::int64_t code, std::string_view message) {
  return json{{"jsonrpc", "2.0"}, {"id", id}, {"error", {{"code", code}, {"message", message}}}}
      .dump();
}

ServiceResponse json_answer(std::uint16_t status, std::string body) {
  return ServiceResponse{
      .status = status, .content_type = "application/json", .body = std::move(body)};
}

ServiceResponse error_answer(std::uint16_t status, std::int64_t code, std::string_view message) {
  return json_answer(status, rpc_error_text(nullptr, code, message));
}

// A JSON-RPC id: a string, a number or null. Anything else is not copied into
// an answer.
bool is_valid_id(const json& id) { return id.is_string() || id.is_number() || id.is_null(); }

// The member `key` of the object `message`, or null when it has none.
const json& member_or_null(const json& message, std::string_view key) {
  static const json none;
  const auto found = message.find(key);
  return found == message.end() ? none : *found;
}

bool is_supported(std::string_view version) {
  return std::ranges::find(protocol_versions, version) != std::end(protocol_versions);
}

// Whether an Accept header lets the answer be an event stream: one of its media
// ranges (parameters after ";" aside) is "text/event-stream", "text/*" or "*/*"
// in any case. No header takes any type.
bool accepts_event_stream(std::optional<std::string_view> accept) {
  if (!accept.has_value()) return true;
  std::string_view rest = *accept;
  while (true) {
    const std::size_t comma = rest.find(',');
    std::string_view range = rest.substr(0, comma);
    range = core::utf8::trim_ascii_white_space(range.substr(0, range.find(';')));
    for (const std::string_view taken : {"text/event-stream", "text/*", "*/*"}) {
      if (core::text::equal_ignoring_ascii_case(range, taken)) return true;
    }
    if (comma == std::string_view::npos) return false;
    rest.remove_prefix(comma + 1);
  }
}

struct Session {
  std::shared_ptr<const tools::BrisvaleMcp> handler;
  std::string client_id;  // the client that made it; no other client may use it
  std::uint64_t last_use = 0;
  // Cancelled when the session ends; its open event streams then close.
  core::async::CancellationToken ended;
};

}  // namespace

struct Service::Impl {
  tools::App app;
  std::vector<tools::ToolEntry> tools;
  mutable std::mutex mutex;
  std::map<std::string, Session, std::less<>> sessions;  // guarded by mutex
  std::uint64_t uses = 0;                                // guarded by mutex

  ~Impl() {
    for (const auto& [id, session] : sessions) session.ended.cancel();
  }

  // The session `id` names, when it is one of `client_id`'s.
  std::optional<Session> find(std::string_view id, std::string_view client_id) {
    const std::lock_guard lock(mutex);
    const auto found = sessions.find(id);
    if (found == sessions.end() || found->second.client_id != client_id) return std::nullopt;
    found->second.last_use = ++uses;
    return found->second;
  }

  // Keeps the new session, first ending one to stay within the limits: the
  // client's own least recently used session when it has
  // max_sessions_per_client, else, with max_sessions in all, the least recently
  // used one of the client that holds the most. One client filling the table
  // therefore only ever ends its own sessions.
  void add(std::string id, Session session) {
    std::optional<core::async::CancellationToken> evicted;
    {
      const std::lock_guard lock(mutex);
      std::map<std::string, std::size_t, std::less<>> held;  // sessions per client
      for (const auto& [key, kept] : sessions) ++held[kept.client_id];
      std::optional<std::string> from;  // whose session makes room
      if (held[session.client_id] >= max_sessions_per_client) {
        from = session.client_id;
      } else if (sessions.size() >= max_sessions) {
        from = std::ranges::max_element(held, {}, [](const auto& entry) {
                 return entry.second;
               })->first;
      }
      if (from.has_value()) {
        auto oldest = sessions.end();
        for (auto it = sessions.begin(); it != sessions.end(); ++it) {
          if (it->second.client_id != *from) continue;
          if (oldest == sessions.end() || it->second.last_use < oldest->second.last_use) {
            oldest = it;
          }
        }
        if (oldest != sessions.end()) {
          evicted = oldest->second.ended;
          sessions.erase(oldest);
        }
      }
      session.last_use = ++uses;
      sessions.emplace(std::move(id), std::move(session));
    }
    // Cancelled outside the lock: the token's waiters are resumed from here.
    if (evicted.has_value()) evicted->cancel();
  }

  bool remove(std::string_view id, std::string_view client_id) {
    core::async::CancellationToken ended;
    {
      const std::lock_guard lock(mutex);
      const auto found = sessions.find(id);
      if (found == sessions.end() || found->second.client_id != client_id) return false;
      ended = found->second.ended;
      sessions.erase(found);
    }
    ended.cancel();
    return true;
  }

  ServiceResponse open_stream(const ServiceRequest& request, const auth::AuthedClient& client) {
    if (!request.session_id.has_value()) {
      return error_answer(400, invalid_request_code, "Bad Request: missing session id");
    }
    if (!accepts_event_stream(request.accept)) {
      return error_answer(406, invalid_request_code,
                          "Not Acceptable: the client must accept text/event-stream");
    }
    std::optional<Session> session = find(*request.session_id, client.id);
    if (!session.has_value()) return error_answer(404, session_not_found_code, "Session not found");
    ServiceResponse answer{
        .status = 200, .content_type = "text/event-stream", .stream = session->ended};
    answer.headers.emplace_back("Cache-Control", "no-cache");
    answer.headers.emplace_back(std::string(session_header), std::string(*request.session_id));
    return answer;
  }

  ServiceResponse initialize(const json& message, const json& id,
                             const auth::AuthedClient& client) {
    auto handler = tools::BrisvaleMcp::create(app, tools);
    json result = handler->get_info();
    std::string negotiated(protocol_versions[0]);
    if (const auto params = message.find("params");
        params != message.end() && params->is_object()) {
      const auto asked = params->find("protocolVersion");
      if (asked != params->end() && asked->is_string() && is_supported(asked->get<std::string>())) {
        negotiated = asked->get<std::string>();
      }
    }
    result["protocolVersion"] = negotiated;
    Result<std::string> session_id = core::uuid::new_uuid_v4();
    if (!session_id.has_value()) {
      logging::write("[MCP] session id unavailable: {}", session_id.error());
      return error_answer(500, internal_error_code, "Internal error");
    }
    add(*session_id, Session{.handler = std::move(handler), .client_id = client.id});
    ServiceResponse answer =
        json_answer(200, json{{"jsonrpc", "2.0"}, {"id", id}, {"result", result}}.dump());
    answer.headers.emplace_back(std::string(session_header), std::move(*session_id));
    return answer;
  }

  // `client`: the admitted client, or an empty one standing for none (whose
  // sessions no admitted client can use); `caller`: the admitted client or null.
  // The body is read by the strict reader, whose depth limit bounds every later
  // walk of the tree; the tree itself is only looked into, never copied, and of
  // the request only its id (a scalar) goes into the answer.
  ServiceResponse post(const ServiceRequest& request, const auth::AuthedClient& client,
                       const auth::AuthedClient* caller) {
    const Result<core::json::Document> parsed = core::json::parse(request.body);
    if (!parsed.has_value()) return error_answer(400, parse_error_code, "Parse error");
    const json& message = parsed->root().raw();
    if (!message.is_object()) {
      return error_answer(400, invalid_request_code, "Invalid Request: batches are not supported");
    }
    const auto method = message.find("method");
    const bool has_method = method != message.end() && method->is_string();
    const bool has_id = message.contains("id");
    const json& id = member_or_null(message, "id");
    if (!is_valid_id(id)) return error_answer(400, invalid_request_code, "Invalid Request");
    const bool is_request = has_method && has_id;
    const bool is_reply =
        !has_method && has_id && (message.contains("result") || message.contains("error"));
    if (!has_method && !is_reply) {
      return error_answer(400, invalid_request_code, "Invalid Request");
    }
    if (is_request && *method == "initialize" && !request.session_id.has_value()) {
      return initialize(message, id, client);
    }
    if (!request.session_id.has_value()) {
      return error_answer(400, invalid_request_code, "Bad Request: missing session id");
    }
    std::optional<Session> session = find(*request.session_id, client.id);
    if (!session.has_value()) return error_answer(404, session_not_found_code, "Session not found");
    if (!is_request) return ServiceResponse{.status = 202};
    if (*method == "initialize") {
      return json_answer(400, rpc_error_text(id, invalid_request_code,
                                             "Invalid Request: session already initialized"));
    }
    static const json no_params = json::object();
    const auto params = message.find("params");
    auto answer = session->handler->handle(method->get_ref<const std::string&>(),
                                           params == message.end() ? no_params : *params, caller);
    json reply{{"jsonrpc", "2.0"}, {"id", id}};
    if (auto* result = std::get_if<json>(&answer)) {
      reply["result"] = std::move(*result);
    } else {
      const auto& failure = std::get<tools::RpcError>(answer);
      reply["error"] = {{"code", failure.code}, {"message", failure.message}};
    }
    return json_answer(200, reply.dump());
  }
};

Service::Service(tools::App app, std::vector<tools::ToolEntry> tools)
    : impl_(std::make_unique<Impl>()) {
  impl_->app = std::move(app);
  impl_->tools = std::move(tools);
}

Service::~Service() = default;

std::size_t Service::session_count() const {
  const std::lock_guard lock(impl_->mutex);
  return impl_->sessions.size();
}

ServiceResponse Service::handle(const ServiceRequest& request) {
  static const auth::AuthedClient nobody;
  const auth::AuthedClient& client = request.client != nullptr ? *request.client : nobody;
  if (request.protocol_version.has_value() && !is_supported(*request.protocol_version)) {
    return error_answer(400, invalid_request_code, "Bad Request: unsupported protocol version");
  }
  if (request.method == "POST") return impl_->post(request, client, request.client);
  if (request.method == "GET") return impl_->open_stream(request, client);
  if (request.method == "DELETE") {
    if (!request.session_id.has_value()) {
      return error_answer(400, invalid_request_code, "Bad Request: missing session id");
    }
    if (!impl_->remove(*request.session_id, client.id)) {
      return error_answer(404, session_not_found_code, "Session not found");
    }
    return ServiceResponse{.status = 200};
  }
  ServiceResponse answer = error_answer(405, invalid_request_code, "Method not allowed");
  answer.headers.emplace_back("Allow", "GET, POST, DELETE");
  return answer;
}

}  // namespace mcp_server::http
