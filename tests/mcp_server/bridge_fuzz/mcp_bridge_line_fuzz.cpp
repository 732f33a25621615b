// libFuzzer target for what the stdio bridge reads: an input line (as the loop
// takes it: valid UTF-8, without its line end) and the same bytes as an answer
// body, plain and as an event stream. Properties: the line is forwarded
// unchanged; an id the bridge keeps is JSON, and the error reply built with it
// is one JSON-RPC error object carrying that id; only a line the strict reader
// takes, holding "method" "initialize", counts as initialize; the routing
// headers have their fixed names, and a name goes out as visible ASCII; every
// message split out of an answer is one output line, and from an event stream
// begins with a brace or a bracket.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "core/json.h"
#include "core/utf8.h"
#include "mcp_server/stdio/headers.h"
#include "mcp_server/stdio/loop.h"
#include "mcp_server/stdio/messages.h"

namespace {

namespace stdio = mcp_server::stdio;
using nlohmann::json;

[[noreturn]] void finding(const char* what, std::string_view bytes) {
  std::fprintf(stderr, "%s: %.*s\n", what, static_cast<int>(bytes.size()), bytes.data());
  std::abort();
}

bool is_visible_ascii(std::string_view text) {
  return std::ranges::all_of(text, [](char c) { return c >= 0x20 && c <= 0x7e; });
}

void check_line(const std::string& line) {
  const stdio::Message message = stdio::read_message(line);
  if (message.line != line) finding("the line changed", line);
  const Result<core::json::Document> strict = core::json::parse(line);
  if (message.is_initialize) {
    if (!strict.has_value() || !strict->root().raw().is_object() ||
        strict->root().raw().value("method", json()) != "initialize") {
      finding("initialize without its method", line);
    }
  }
  if (message.id_json.has_value()) {
    if (!strict.has_value()) finding("an id from a refused line", line);
    const json id = json::parse(*message.id_json, nullptr, false);
    if (id.is_discarded()) finding("an id that is no JSON", line);
    const json reply = json::parse(stdio::error_reply(*message.id_json, line), nullptr, false);
    if (!reply.is_object() || reply.size() != 3 || reply.value("jsonrpc", json()) != "2.0" ||
        reply.value("/error/code"_json_pointer, json()) != stdio::error_code ||
        reply.at("id") != id) {
      finding("an error reply", line);
    }
  }
  static const json none;
  const json& parsed = strict.has_value() ? strict->root().raw() : none;
  for (const auto& [name, value] : stdio::standard_headers(parsed)) {
    if (name != "Mcp-Method" && name != "Mcp-Name" && name != "MCP-Protocol-Version") {
      finding("a header name", line);
    }
    if (name == "Mcp-Name" && (value.empty() || !is_visible_ascii(value))) {
      finding("a name header", line);
    }
  }
}

void check_answer(const std::string& body) {
  for (const bool event_stream : {false, true}) {
    for (const std::string& message : stdio::messages_in(body, event_stream)) {
      if (message.empty()) finding("an empty message", body);
      if (stdio::one_line(message).find('\n') != std::string::npos) finding("two lines", body);
      const std::string_view start = core::utf8::trim_start_white_space(message);
      if (event_stream && !start.starts_with('{') && !start.starts_with('[')) {
        finding("an event that is no JSON", body);
      }
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  check_answer(bytes);
  // The loop stops at a line that is not UTF-8 and splits lines at line feeds.
  if (!core::utf8::is_valid(bytes) || bytes.find('\n') != std::string::npos) return 0;
  check_line(bytes);
  return 0;
}
