// What the MCP tool fixtures share: a tool called by name as the handler calls
// it, its answer taken apart with the checks every success must pass, the audit
// queue drained into "tool:result" strings and the events a FakeDesktop sent.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "mcp_server/store/audit.h"
#include "mcp_server/tools/frame.h"
#include "support/fake_desktop.h"

namespace mcp_tool_test {

using nlohmann::json;

// How a result text that is not JSON is read: kept as the discarded value, read
// as null, or the parse error thrown.
enum class BadJson { discarded, null, thrown };

inline json parse_text(const std::string& text, BadJson bad) {
  if (bad == BadJson::thrown) return json::parse(text);
  json parsed = json::parse(text, nullptr, false);
  if (bad == BadJson::null && parsed.is_discarded()) parsed = nullptr;
  return parsed;
}

// What a tool call answered, unpacked for checks.
struct Outcome {
  bool rpc_error = false;  // a JSON-RPC error instead of a tool result
  std::int64_t rpc_code = 0;
  bool is_error = false;
  json object;  // the result's text parsed
  std::string text;

  std::string error_code() const { return object.is_object() ? object.value("error", "") : ""; }
  std::string message() const { return object.is_object() ? object.value("message", "") : ""; }
};

// Any answer taken apart; a success must carry its parsed text again as its
// structured content.
inline Outcome unpack(const mcp_server::tools::Answer& answer, BadJson bad) {
  Outcome out;
  if (const auto* rpc = std::get_if<mcp_server::tools::RpcError>(&answer)) {
    out.rpc_error = true;
    out.rpc_code = rpc->code;
    out.text = rpc->message;
    return out;
  }
  const auto& result = std::get<mcp_server::tools::ToolResult>(answer);
  out.is_error = result.is_error;
  out.text = result.text;
  out.object = parse_text(result.text, bad);
  if (!result.is_error) {
    EXPECT_TRUE(result.content.has_value());
    if (result.content.has_value()) {
      EXPECT_EQ(*result.content, out.object);
    }
  }
  return out;
}

// A tool result (not a JSON-RPC error) with its text parsed.
struct TextOutcome {
  bool is_error = false;
  json object;  // the text item parsed (success: equal to structuredContent)
};

// A tool result taken apart; a success's text must be exactly its structured
// content dumped, and a failure carries no structured content.
inline TextOutcome exact_result(const mcp_server::tools::ToolResult& result, BadJson bad) {
  TextOutcome out{.is_error = result.is_error, .object = parse_text(result.text, bad)};
  if (!result.is_error) {
    EXPECT_TRUE(result.content.has_value());
    if (result.content) {
      EXPECT_EQ(result.text, result.content->dump());
    }
  } else {
    EXPECT_FALSE(result.content.has_value());
  }
  return out;
}

// The first entry named `name`, or nullptr (a failed expectation).
inline const mcp_server::tools::ToolEntry* find_tool(
    const std::vector<mcp_server::tools::ToolEntry>& entries, std::string_view name) {
  for (const mcp_server::tools::ToolEntry& entry : entries) {
    if (entry.name == name) return &entry;
  }
  ADD_FAILURE() << "no tool " << name;
  return nullptr;
}

// The answer of the tool `name` to `arguments` (null: none); an empty JSON-RPC
// error when there is no such tool.
inline mcp_server::tools::Answer call(const std::vector<mcp_server::tools::ToolEntry>& entries,
                                      std::string_view name, const json& arguments,
                                      const mcp_server::tools::Request& request) {
  const mcp_server::tools::ToolEntry* entry = find_tool(entries, name);
  if (entry == nullptr) return mcp_server::tools::RpcError{};
  return entry->call(arguments, request);
}

// The same answer unpacked; an empty Outcome when there is no such tool.
inline Outcome call_unpacked(const std::vector<mcp_server::tools::ToolEntry>& entries,
                             std::string_view name, const json& arguments,
                             const mcp_server::tools::Request& request, BadJson bad) {
  const mcp_server::tools::ToolEntry* entry = find_tool(entries, name);
  if (entry == nullptr) return {};
  return unpack(entry->call(arguments, request), bad);
}

// The audit entries queued since the last look, in order, as
// "tool<separator>result"; each must come from `client_id` and `user` where
// those are given.
inline std::vector<std::string> audit_results(std::optional<std::string_view> client_id,
                                              std::optional<std::string_view> user = std::nullopt,
                                              std::string_view separator = ":") {
  std::vector<std::string> out;
  for (const auto& entry : mcp_server::store::pending_audit().take_all()) {
    if (client_id) {
      EXPECT_EQ(entry.client_id, *client_id);
    }
    if (user) {
      EXPECT_EQ(entry.user, *user);
    }
    out.push_back(entry.tool + std::string(separator) + entry.result);
  }
  return out;
}

// Payloads of `event` the desktop sent to every window so far, in order.
inline std::vector<std::string> emitted(const platform::desktop::fake::FakeDesktop& desktop,
                                        std::string_view event) {
  std::vector<std::string> out;
  const std::string prefix = std::string(event) + " ";
  for (const auto& op : desktop.operations()) {
    if (op.kind == "emit" && op.detail.starts_with(prefix)) {
      out.push_back(op.detail.substr(prefix.size()));
    }
  }
  return out;
}

}  // namespace mcp_tool_test
