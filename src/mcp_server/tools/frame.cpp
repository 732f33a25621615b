/*
 * Implements the steps that tool bodies share. A body takes its client from client_of, passes it
 * through scope_gate if it needs scopes, does its work, calls record, and answers with one of the
 * result builders; to_json gives the wire form. scope_gate records its own refusals, so a body
 * that returns one must not record again. No state is kept here between calls.
 */
#include "mcp_server/tools/frame.h"

#include <cstdio>

#include "core/clock.h"
#include "mcp_server/store/audit.h"

namespace mcp_server::tools {

std::shared_ptr<const db::user_db::host::Host> host_of(const App& app) {
  return app.host != nullptr ? app.host : db::user_db::host::process_host();
}

nlohmann::json ToolResult::to_json() const {
  nlohmann::json out = nlohmann::json::object();
  out["content"] = nlohmann::json::array({{{"type", "text"}, {"text", text}}});
  out["isError"] = is_error;
  out["resultType"] = "complete";
  if (content.has_value()) out["structuredContent"] = *content;
  return out;
}

ToolResult structured(nlohmann::json object) {
  ToolResult result;
  // The text is taken before the move, which gives the object's value away. dump throws on strings
  // that are not valid UTF-8.
  result.text = object.dump();
  result.content = std::move(object);
  return result;
}

ToolResult json_result(nlohmann::json value) {
  ToolResult result;
  result.text = value.dump();
  return result;
}

ToolResult fail(std::string_view code, std::string_view message) {
  const nlohmann::json object = {{"error", code}, {"message", message}};
  return ToolResult{.text = object.dump(), .content = std::nullopt, .is_error = true};
}

ToolResult insufficient_scope(std::string_view scope) {
  const nlohmann::json object = {{"error", "insufficient_scope"}, {"required", scope}};
  return ToolResult{.text = object.dump(), .content = std::nullopt, .is_error = true};
}

ToolResult argument_failure(std::string_view reason) {
  return ToolResult{.text = std::string(reason), .content = std::nullopt, .is_error = true};
}

std::expected<auth::AuthedClient, RpcError> client_of(const Request& request) {
  if (request.client == nullptr) {
    return std::unexpected(
        RpcError{.code = internal_error_code, .message = std::string(not_authenticated_text)});
  }
  // Hands out a copy, so the body's client does not depend on the request's pointer.
  return *request.client;
}

bool has_scope(const auth::AuthedClient& client, std::string_view scope) {
  for (const std::string& held : client.scopes) {
    if (held == scope) return true;
  }
  return false;
}

std::optional<ToolResult> scope_gate(const auth::AuthedClient& client, std::string_view tool,
                                     std::initializer_list<std::string_view> scopes,
                                     std::chrono::steady_clock::time_point start) {
  // Stops at the first missing scope, so one refusal makes one audit entry. An empty list passes
  // every client.
  for (std::string_view scope : scopes) {
    if (!has_scope(client, scope)) {
      record(client, tool, "insufficient_scope", start);
      return insufficient_scope(scope);
    }
  }
  return std::nullopt;
}

void record(const auth::AuthedClient& client, std::string_view tool, std::string_view result,
            std::chrono::steady_clock::time_point start) {
  // The steady clock measures the duration because the wall clock can be set back in between. The
  // cast below drops fractions: 1.9 ms is stored as 1.
  const auto elapsed = std::chrono::steady_clock::now() - start;
  store::audit(store::AuditEntry{
      .user = client.user,
      .client_id = client.id,
      .tool = std::string(tool),
      .result = std::string(result),
      .duration_ms = std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count(),
      .at = auth::now_ms(core::clock::system_clock()),
  });
}

std::string notice_title(const auth::AuthedClient& client) {
  return client.name + " (AI assistant)";
}

nlohmann::json time_text(std::int64_t unix_ms) {
  using namespace std::chrono;
  // Whole days and the milliseconds into the day, rounded toward the past.
  constexpr std::int64_t day_ms = 86'400'000;
  std::int64_t days = unix_ms / day_ms;
  std::int64_t in_day = unix_ms % day_ms;
  // Division truncates toward zero, so times before the epoch need a step back: -1 gives day 0 and
  // -1 ms, corrected to day -1 and 86,399,999 ms, which is 1969-12-31T23:59:59.999.
  if (in_day < 0) {
    in_day += day_ms;
    days -= 1;
  }
  // std::chrono's civil calendar holds the years -32767 to 32767.
  constexpr std::int64_t min_days = -12'687'428;  // days from the epoch to -32767-01-01
  constexpr std::int64_t max_days = 11'248'737;   // days from the epoch to 32767-12-31
  // Must come before the calendar conversion, whose result is unspecified outside this range.
  // nullptr becomes JSON null.
  if (days < min_days || days > max_days) return nullptr;
  const year_month_day date{sys_days{std::chrono::days{days}}};
  const int y = static_cast<int>(date.year());
  const unsigned mo = static_cast<unsigned>(date.month());
  const unsigned d = static_cast<unsigned>(date.day());
  // With in_day 36,000,250 this gives h 10, mi 600 % 60 = 0, s 36,000 % 60 = 0 and ms 250.
  const std::int64_t h = in_day / 3'600'000;
  const std::int64_t mi = in_day / 60'000 % 60;
  const std::int64_t s = in_day / 1'000 % 60;
  const std::int64_t ms = in_day % 1'000;
  char buffer[64];
  // The sign is printed apart because %04d counts a minus as part of the width: year -5 would come
  // out as -005 instead of -0005.
  const char* sign = y < 0 ? "-" : "";
  const int ay = y < 0 ? -y : y;
  if (ms != 0) {
    std::snprintf(buffer, sizeof buffer, "%s%04d-%02u-%02uT%02lld:%02lld:%02lld.%03lld+00:00", sign,
                  ay, mo, d, static_cast<long long>(h), static_cast<long long>(mi),
                  static_cast<long long>(s), static_cast<long long>(ms));
  } else {
    std::snprintf(buffer, sizeof buffer, "%s%04d-%02u-%02uT%02lld:%02lld:%02lld+00:00", sign, ay,
                  mo, d, static_cast<long long>(h), static_cast<long long>(mi),
                  static_cast<long long>(s));
  }
  return std::string(buffer);
}

}  // namespace mcp_server::tools
