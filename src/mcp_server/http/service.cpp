#include "mcp_server/http/service.h"

#include <algorithm>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <variant>

#include "logging/logging.h"
#include "core/uuid.h"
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

bool is_supported(std::string_view version) {
  return std::ranges::find(protocol_versions, version) != std::end(protocol_versions);
}

struct Session {
  std::shared_ptr<const tools::BrisvaleMcp> handler;
  std::string client_id;  // the client that made it; no other client may use it
  std::uint64_t last_use = 0;
};

}  // namespace

struct Service::Impl {
  tools::App app;
  std::vector<tools::ToolEntry> tools;
  mutable std::mutex mutex;
  std::map<std::string, Session, std::less<>> sessions;  // guarded by mutex
  std::uint64_t uses = 0;                                // guarded by mutex

  // The session's handler, when `id` names a session of `client_id`.
  std::shared_ptr<const tools::BrisvaleMcp> find(std::string_view id, std::string_view client_id) {
    const std::lock_guard lock(mutex);
    const auto found = sessions.find(id);
    if (found == sessions.end() || found->second.client_id != client_id) return nullptr;
    found->second.last_use = ++uses;
    return found->second.handler;
  }

  void add(std::string id, Session session) {
    const std::lock_guard lock(mutex);
    if (sessions.size() >= max_sessions) {
      const auto oldest = std::ranges::min_element(
          sessions, {}, [](const auto& entry) { return entry.second.last_use; });
      sessions.erase(oldest);
    }
    session.last_use = ++uses;
    sessions.emplace(std::move(id), std::move(session));
  }

  bool remove(std::string_view id, std::string_view client_id) {
    const std::lock_guard lock(mutex);
    const auto found = sessions.find(id);
    if (found == sessions.end() || found->second.client_id != client_id) return false;
    sessions.erase(found);
    return true;
  }

  ServiceResponse initialize(const json& message, const auth::AuthedClient& client) {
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
    Result<std::string> id = core::uuid::new_uuid_v4();
    if (!id.has_value()) {
      logging::write("[MCP] session id unavailable: {}", id.error());
      return error_answer(500, internal_error_code, "Internal error");
    }
    add(*id, Session{.handler = std::move(handler), .client_id = client.id});
    ServiceResponse answer = json_answer(
        200, json{{"jsonrpc", "2.0"}, {"id", message["id"]}, {"result", result}}.dump());
    answer.headers.emplace_back(std::string(session_header), std::move(*id));
    return answer;
  }

  // `client`: the admitted client, or an empty one standing for none (whose
  // sessions no admitted client can use); `caller`: the admitted client or null.
  ServiceResponse post(const ServiceRequest& request, const auth::AuthedClient& client,
                       const auth::AuthedClient* caller) {
    json message = json::parse(request.body, nullptr, false);
    if (message.is_discarded()) return error_answer(400, parse_error_code, "Parse error");
    if (!message.is_object()) {
      return error_answer(400, invalid_request_code, "Invalid Request: batches are not supported");
    }
    const auto method = message.find("method");
    const bool has_method = method != message.end() && method->is_string();
    const bool is_request = has_method && message.contains("id");
    const bool is_reply = !has_method && message.contains("id") &&
                          (message.contains("result") || message.contains("error"));
    if (!has_method && !is_reply) {
      return error_answer(400, invalid_request_code, "Invalid Request");
    }
    if (is_request && *method == "initialize" && !request.session_id.has_value()) {
      return initialize(message, client);
    }
    if (!request.session_id.has_value()) {
      return error_answer(400, invalid_request_code, "Bad Request: missing session id");
    }
    auto handler = find(*request.session_id, client.id);
    if (handler == nullptr) return error_answer(404, session_not_found_code, "Session not found");
    if (!is_request) return ServiceResponse{.status = 202};
    if (*method == "initialize") {
      return json_answer(400, rpc_error_text(message["id"], invalid_request_code,
                                             "Invalid Request: session already initialized"));
    }
    const json params = message.value("params", json::object());
    auto answer = handler->handle(method->get<std::string>(), params, caller);
    json reply{{"jsonrpc", "2.0"}, {"id", message["id"]}};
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
  answer.headers.emplace_back("Allow", "POST, DELETE");
  return answer;
}

}  // namespace mcp_server::http
