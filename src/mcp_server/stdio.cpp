#include "mcp_server/stdio.h"

#include <algorithm>
#include <cstdlib>
#include <iostream>
#include <optional>

#include "core/json.h"
#include "core/utf8.h"

namespace mcp_server::stdio {
namespace {

constexpr std::string_view token_variable = "BRISVALE_MCP_TOKEN";
constexpr std::string_view prefix = "brisvale-mcp: ";
// What connecting to the application's socket reports while no server listens.
constexpr std::string_view not_found_cause = "No such file or directory";

bool is_blank(std::string_view line) {
  return std::ranges::all_of(line, [](char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
  });
}

// The message's "id" as JSON text, when the line is an object that has one.
std::optional<std::string> message_id(std::string_view line) {
  Result<core::json::Document> doc = core::json::parse(line);
  if (!doc.has_value()) return std::nullopt;
  const core::json::Value root = doc->root();
  if (root.kind() != core::json::Kind::object) return std::nullopt;
  const std::optional<core::json::Value> id = root.find("id");
  if (!id) return std::nullopt;
  core::json::Writer writer;
  writer.tree(id->raw());
  return writer.take();
}

}  // namespace

bool is_requested(std::span<const std::string> args) {
  return std::ranges::any_of(args, [](const std::string& arg) { return arg == stdio_flag; });
}

std::string error_reply(std::string_view id_json, std::string_view message) {
  std::string out = "{\"error\":{\"code\":";
  out += std::to_string(error_code);
  out += ",\"message\":";
  core::json::append_string(out, message);
  out += "},\"id\":";
  out += id_json;
  out += ",\"jsonrpc\":\"2.0\"}";
  return out;
}

int proxy(std::istream& in, std::ostream& out, std::ostream& err, const core::env::Env& env) {
  const std::optional<std::string> token = env.get(token_variable);
  if (!token || core::utf8::to_valid(*token) != *token) {
    err << prefix << "set " << token_variable << " to the token from Brisvale Settings\n";
    err.flush();
    return 2;
  }
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // A line that is not UTF-8 is a read failure: the input ends there.
    if (core::utf8::to_valid(line) != line) break;
    if (is_blank(line)) continue;
    err << prefix << not_found_cause << '\n';
    err.flush();
    const std::optional<std::string> id = message_id(line);
    if (id) out << error_reply(*id, not_open_text) << '\n';
    out.flush();
  }
  return 0;
}

bool run_if_requested(std::span<const std::string> args) {
  if (!is_requested(args)) return false;
  const int code = proxy(std::cin, std::cout, std::cerr, core::env::system_env());
  std::cout.flush();
  std::exit(code);
}

}  // namespace mcp_server::stdio
