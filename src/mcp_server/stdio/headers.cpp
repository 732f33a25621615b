/*
 * Derives routing headers from a parsed JSON-RPC message. standard_headers reads the method, looks
 * up in a fixed table which parameter names its target, and passes that value through encode_name
 * so that any string fits in a header. Missing or wrongly typed members just leave their header
 * out; nothing here reports an error.
 */
#include "mcp_server/stdio/headers.h"

#include <algorithm>
#include <nlohmann/json.hpp>
#include <optional>

#include "core/encoding.h"

namespace mcp_server::stdio {
namespace {

constexpr std::string_view wrap_start = "=?base64?";
constexpr std::string_view wrap_end = "?=";
constexpr std::string_view protocol_meta_key = "io.modelcontextprotocol/protocolVersion";

// The member of "params" that names the method's target, if the method has one.
std::optional<std::string_view> target_member(std::string_view method) {
  struct Row {
    std::string_view method;
    std::string_view member;
  };
  static constexpr Row rows[] = {
      {"tools/call", "name"},         {"prompts/get", "name"},          {"resources/read", "uri"},
      {"resources/subscribe", "uri"}, {"resources/unsubscribe", "uri"}, {"tasks/get", "taskId"},
      {"tasks/update", "taskId"},     {"tasks/cancel", "taskId"},
  };
  for (const Row& row : rows) {
    if (row.method == method) return row.member;
  }
  // Methods outside the table, such as "tools/list", get no "Mcp-Name".
  return std::nullopt;
}

// The string member `key` of `object`, when `object` is an object that has one.
const std::string* string_member(const nlohmann::json& object, std::string_view key) {
  if (!object.is_object()) return nullptr;
  const auto found = object.find(key);
  if (found == object.end() || !found->is_string()) return nullptr;
  // Points into `object`, so it is valid only while that JSON value lives unchanged.
  return found->get_ptr<const std::string*>();
}

// Bytes of 0x80 and above fail the range test whether char is signed or not. A name that already
// begins with the wrap prefix is refused too, so that encoding it keeps it distinct from a wrapped
// name.
bool is_plain(std::string_view name) {
  return !name.empty() &&
         std::ranges::all_of(name, [](char c) { return c >= 0x20 && c <= 0x7e; }) &&
         name.front() != ' ' && name.back() != ' ' && !name.starts_with(wrap_start);
}

}  // namespace

std::string encode_name(std::string_view name) {
  if (is_plain(name)) return std::string(name);
  std::string out(wrap_start);
  out += core::encoding::base64_encode(name);
  out += wrap_end;
  return out;
}

HeaderList standard_headers(const nlohmann::json& message) {
  HeaderList headers;
  const std::string* method = string_member(message, "method");
  if (method == nullptr) return headers;
  headers.emplace_back("Mcp-Method", *method);
  // A method was found, so `message` is known to be an object here.
  const auto params_found = message.find("params");
  const nlohmann::json* params = params_found == message.end() ? nullptr : &*params_found;
  if (params == nullptr) return headers;
  if (const auto member = target_member(*method)) {
    if (const std::string* name = string_member(*params, *member)) {
      headers.emplace_back("Mcp-Name", encode_name(*name));
    }
  }
  if (params->is_object()) {
    const auto meta = params->find("_meta");
    if (meta != params->end()) {
      // The version goes out as it stands, without the wrapping a name gets.
      if (const std::string* version = string_member(*meta, protocol_meta_key)) {
        headers.emplace_back("MCP-Protocol-Version", *version);
      }
    }
  }
  return headers;
}

}  // namespace mcp_server::stdio
