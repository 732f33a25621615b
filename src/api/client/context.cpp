#include "api/client/context.h"

#include <algorithm>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <cctype>
#include <variant>

#include "api/client/backend_access.h"
#include "api/client/http.h"
#include "core/http_client.h"
#include "core/json.h"
#include "core/utf8.h"

namespace api::client::context {
namespace {

using namespace boost::asio::experimental::awaitable_operators;

constexpr std::string_view agent_step_path = "/api/ai/agent/step";
constexpr std::string_view compact_path = "/api/ai/context/compact";

bool all_hex(std::string_view text) {
  for (const char c : text) {
    if (std::isxdigit(static_cast<unsigned char>(c)) == 0) return false;
  }
  return true;
}

std::string lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

}  // namespace

Result<std::string> validate_agent_request_id(std::string_view id) {
  const auto invalid = [] { return error(std::string(invalid_id_text)); };
  if (id.starts_with("urn:uuid:")) {
    id.remove_prefix(9);
  } else if (id.size() == 38 && id.front() == '{' && id.back() == '}') {
    id = id.substr(1, 36);
  }
  std::string hex;
  if (id.size() == 32) {
    if (!all_hex(id)) return invalid();
    hex = lower(id);
  } else if (id.size() == 36) {
    for (const std::size_t at : {8u, 13u, 18u, 23u}) {
      if (id[at] != '-') return invalid();
    }
    hex = lower(std::string(id.substr(0, 8)) + std::string(id.substr(9, 4)) +
                std::string(id.substr(14, 4)) + std::string(id.substr(19, 4)) +
                std::string(id.substr(24, 12)));
    if (!all_hex(hex)) return invalid();
  } else {
    return invalid();
  }
  return hex.substr(0, 8) + "-" + hex.substr(8, 4) + "-" + hex.substr(12, 4) + "-" +
         hex.substr(16, 4) + "-" + hex.substr(20, 12);
}

std::uint64_t effective_deadline_ms(std::optional<std::uint64_t> deadline_ms) {
  if (!deadline_ms) return 30'000;
  return std::clamp<std::uint64_t>(*deadline_ms, 250, 120'000);
}

PendingAgentStepGuard::~PendingAgentStepGuard() {
  if (registry_ != nullptr) registry_->remove(id_);
}

void AgentStepRegistry::prune_expired() {
  const core::clock::MonoTime now = clock_.monotonic_now();
  std::erase_if(early_, [now](const auto& entry) { return entry.second.expires <= now; });
}

Result<Registration> AgentStepRegistry::register_agent_step(const std::string& id,
                                                            const std::string& user_id) {
  core::async::CancellationToken signal;
  std::lock_guard pending_lock(pending_mutex_);
  std::lock_guard early_lock(early_mutex_);
  if (broken_) return error(std::string(unavailable_registry_text));
  try {
    prune_expired();
    if (early_.erase({user_id, id}) > 0) return error(std::string(cancelled_text));
    if (pending_.size() >= max_pending_steps || pending_.contains(id)) {
      return error(std::string(unavailable_text));
    }
    pending_.emplace(id, Pending{signal, user_id});
  } catch (...) {
    broken_ = true;
    return error(std::string(unavailable_registry_text));
  }
  return Registration{signal, PendingAgentStepGuard(this, id)};
}

Status AgentStepRegistry::cancel_agent_step(std::string_view raw_id, const std::string& user_id) {
  BV_ASSIGN_OR_RETURN(const std::string id, validate_agent_request_id(raw_id));
  std::optional<core::async::CancellationToken> fire;
  {
    std::lock_guard pending_lock(pending_mutex_);
    if (broken_) return error(std::string(unavailable_registry_text));
    try {
      const auto found = pending_.find(id);
      if (found != pending_.end() && found->second.user_id == user_id) {
        fire = std::move(found->second.cancel);
        found->second.cancel.reset();
      } else {
        std::lock_guard early_lock(early_mutex_);
        prune_expired();
        const std::pair<std::string, std::string> key{user_id, id};
        if (!early_.contains(key) && early_.size() >= max_early_cancels) {
          auto oldest = early_.begin();
          for (auto it = early_.begin(); it != early_.end(); ++it) {
            if (it->second.recorded < oldest->second.recorded) oldest = it;
          }
          early_.erase(oldest);
        }
        const core::clock::MonoTime now = clock_.monotonic_now();
        early_[key] = Early{now, now + early_cancel_lifetime};
      }
    } catch (...) {
      broken_ = true;
      return error(std::string(unavailable_registry_text));
    }
  }
  if (fire) fire->cancel();
  return {};
}

void AgentStepRegistry::remove(const std::string& id) {
  std::lock_guard lock(pending_mutex_);
  if (broken_) return;
  pending_.erase(id);
}

std::size_t AgentStepRegistry::pending() const {
  std::lock_guard lock(pending_mutex_);
  return pending_.size();
}

std::size_t AgentStepRegistry::early_cancels() const {
  std::lock_guard lock(early_mutex_);
  return early_.size();
}

AgentStepRegistry& agent_steps() {
  // Never destroyed: steps still running at exit may use it.
  static AgentStepRegistry* const registry = new AgentStepRegistry();
  return *registry;
}

nlohmann::json agent_step_body(const AgentStepArgs& args, const std::string& normalized_id) {
  nlohmann::json body = nlohmann::json::object();
  body["messages"] = args.messages;
  body["request_id"] = normalized_id;
  body["reasoning_effort"] = args.reasoning_effort.value_or("none");
  body["deadline_ms"] = effective_deadline_ms(args.deadline_ms);
  if (args.session_scope) body["session_scope"] = *args.session_scope;
  if (args.tools && !args.tools->is_null()) body["tools"] = *args.tools;
  if (args.system) body["system"] = *args.system;
  if (args.max_tokens) body["max_tokens"] = *args.max_tokens;
  return body;
}

boost::asio::awaitable<Result<nlohmann::json>> agent_step(AgentStepArgs args,
                                                          AgentStepRegistry& registry) {
  Result<std::string> normalized = validate_agent_request_id(args.request_id);
  if (!normalized.has_value()) co_return error(std::move(normalized).error());
  const std::string id = *normalized;
  const std::uint64_t deadline = effective_deadline_ms(args.deadline_ms);
  core::json::Writer writer;
  writer.tree(agent_step_body(args, id));
  std::string body = writer.take();
  Result<std::string> base = backend_access::base_url();
  if (!base.has_value()) co_return error(std::move(base).error());
  std::string url = *base + std::string(agent_step_path);
  Result<std::string> user = co_await backend_access::signed_in_user_id();
  if (!user.has_value()) co_return error(std::move(user).error());
  Result<Registration> registration = registry.register_agent_step(id, *user);
  if (!registration.has_value()) co_return error(std::move(registration).error());
  const core::async::CancellationToken signal = registration->cancel_signal;

  backend_access::TokenResult token = co_await backend_access::access_token();
  if (!token.has_value()) co_return error(token.error().display());
  const auto& client = http::chat_http_client();
  if (!client.has_value()) co_return error("Network error: " + client.error());
  core::http_stream::Request request;
  request.method = "POST";
  request.url = url;
  request.headers = {{"Content-Type", "application/json"}, {"Authorization", "Bearer " + *token}};
  request.body = std::move(body);
  request.timeout = std::chrono::milliseconds(deadline);

  auto open = (*client)->open(std::move(request));
  auto cancelled = signal.cancelled();
  std::variant<core::http_stream::Outcome<core::http_stream::Response>, std::monostate> head =
      co_await (std::move(open) || std::move(cancelled));
  if (head.index() == 1) co_return error(std::string(cancelled_text));
  auto& response = std::get<0>(head);
  if (!response.has_value()) co_return error("Network error: " + response.error().describe());
  const int status = response->status();
  if (!core::http_client::is_success(status)) {
    core::http_stream::Outcome<std::string> text = co_await response->read_rest();
    co_return error("agent_step backend error " + core::http_client::status_text(status) + ": " +
                    (text.has_value() ? core::utf8::to_valid(*text) : std::string()));
  }
  auto read = response->read_rest();
  auto cancelled_again = signal.cancelled();
  std::variant<core::http_stream::Outcome<std::string>, std::monostate> whole =
      co_await (std::move(read) || std::move(cancelled_again));
  if (whole.index() == 1) co_return error(std::string(cancelled_text));
  auto& text = std::get<0>(whole);
  if (!text.has_value()) co_return error("agent_step parse error: " + text.error().describe());
  Result<core::json::Document> parsed = core::json::parse(*text);
  if (!parsed.has_value()) {
    co_return error("agent_step parse error: " +
                    core::http_client::decode_error(url, parsed.error()).describe());
  }
  co_return parsed->root().raw();
}

boost::asio::awaitable<Status> cancel_agent_step(std::string request_id,
                                                 AgentStepRegistry& registry) {
  Result<std::string> id = validate_agent_request_id(request_id);
  if (!id.has_value()) co_return error(std::move(id).error());
  Result<std::string> user = co_await backend_access::signed_in_user_id();
  if (!user.has_value()) co_return error(std::move(user).error());
  co_return registry.cancel_agent_step(*id, *user);
}

boost::asio::awaitable<Result<std::string>> compact_live_meeting_context(
    std::string kind, std::optional<std::string> existing_summary, std::vector<std::string> items) {
  const std::string_view trimmed_kind = core::utf8::trim_white_space(kind);
  if (trimmed_kind != "chat" && trimmed_kind != "transcript") {
    co_return error("Invalid compact context kind");
  }
  nlohmann::json kept = nlohmann::json::array();
  for (const std::string& item : items) {
    const std::string_view trimmed = core::utf8::trim_white_space(item);
    if (!trimmed.empty()) kept.push_back(std::string(trimmed));
  }
  if (kept.empty()) co_return existing_summary.value_or(std::string());
  Result<std::string> base = backend_access::base_url();
  if (!base.has_value()) co_return error(std::move(base).error());
  std::string url = *base + std::string(compact_path);
  core::json::Writer writer;
  writer.begin_object();
  writer.key("kind");
  writer.string(trimmed_kind);
  writer.key("existing_summary");
  if (existing_summary) {
    writer.string(*existing_summary);
  } else {
    writer.null();
  }
  writer.key("items");
  writer.tree(kept);
  writer.end_object();
  std::string body = writer.take();

  backend_access::TokenResult token = co_await backend_access::access_token();
  if (!token.has_value()) co_return error(token.error().display());
  const auto& client = http::api_http_client();
  if (!client.has_value()) co_return error("Context compact request failed: " + client.error());
  core::http_client::Request request;
  request.method = "POST";
  request.url = url;
  request.headers = {{"Content-Type", "application/json"}, {"Authorization", "Bearer " + *token}};
  request.body = std::move(body);
  core::http_client::Outcome<core::http_client::Response> sent =
      co_await (*client)->send(std::move(request));
  if (!sent.has_value()) {
    const core::http_client::Error& e = sent.error();
    if (e.stage == core::http_client::Stage::body && e.status &&
        !core::http_client::is_success(*e.status)) {
      co_return error("Context compact failed (" + core::http_client::status_text(*e.status) +
                      "): ");
    }
    if (e.stage == core::http_client::Stage::body) {
      co_return error("Failed to parse compact response: " + e.describe());
    }
    co_return error("Context compact request failed: " + e.describe());
  }
  if (!core::http_client::is_success(sent->status)) {
    co_return error("Context compact failed (" + core::http_client::status_text(sent->status) +
                    "): " + core::utf8::to_valid(sent->body));
  }
  Result<core::json::Document> parsed = core::json::parse(sent->body);
  if (!parsed.has_value()) {
    co_return error("Failed to parse compact response: " +
                    core::http_client::decode_error(url, parsed.error()).describe());
  }
  const std::optional<core::json::Value> summary = parsed->root().find("summary");
  if (!summary || summary->kind() != core::json::Kind::string) {
    co_return error("Empty compact summary response");
  }
  const std::string_view text = core::utf8::trim_white_space(summary->as_string());
  if (text.empty()) co_return error("Empty compact summary response");
  co_return std::string(text);
}

}  // namespace api::client::context
