/*
 * Splits an answer body into the JSON-RPC messages it holds and builds the text of the bridge's
 * own error replies. An event stream goes through lines_of first; data lines then pile up until a
 * blank line closes the event. Replies are put together by hand, which fixes their member order.
 * No state outlives a call.
 */
#include "mcp_server/stdio/messages.h"

#include <algorithm>

#include "core/json.h"
#include "core/utf8.h"

namespace mcp_server::stdio {
namespace {

constexpr std::string_view data_field = "data:";

// The body's lines, split at line feeds, each without a carriage return that
// stood before its line feed.
std::vector<std::string_view> lines_of(std::string_view body) {
  // The views point into the body, so it must outlive them. "a\r\nb" gives "a" and "b"; an empty
  // body gives one empty line.
  std::vector<std::string_view> lines;
  while (true) {
    const std::size_t end = body.find('\n');
    if (end == std::string_view::npos) {
      lines.push_back(body);
      break;
    }
    std::string_view line = body.substr(0, end);
    if (line.ends_with('\r')) line.remove_suffix(1);
    lines.push_back(line);
    body.remove_prefix(end + 1);
  }
  return lines;
}

}  // namespace

std::string error_reply(std::string_view id_json, std::string_view message) {
  std::string out = "{\"error\":{\"code\":";
  out += std::to_string(error_code);
  out += ",\"message\":";
  // Only the message is escaped; id_json goes in raw and must already be valid JSON.
  core::json::append_string(out, message);
  out += "},\"id\":";
  out += id_json;
  out += ",\"jsonrpc\":\"2.0\"}";
  return out;
}

std::string refused_text(unsigned status, std::string_view body) {
  std::string out = "Brisvale refused (";
  out += std::to_string(status);
  out += "): ";
  out += body;
  return out;
}

std::vector<std::string> messages_in(std::string_view body, bool event_stream) {
  std::vector<std::string> messages;
  if (!event_stream) {
    const std::string_view trimmed = core::utf8::trim_white_space(body);
    if (!trimmed.empty()) messages.emplace_back(trimmed);
    return messages;
  }
  std::vector<std::string_view> lines = lines_of(body);
  // A last event without its closing blank line still counts.
  lines.emplace_back();
  std::string data;
  for (const std::string_view line : lines) {
    if (line.starts_with(data_field)) {
      if (!data.empty()) data += '\n';
      std::string_view value = line.substr(data_field.size());
      // Just one space belongs to the field syntax; further ones are data.
      if (value.starts_with(' ')) value.remove_prefix(1);
      data += value;
    } else if (line.empty()) {
      if (data.empty()) continue;
      const std::string_view start = core::utf8::trim_start_white_space(data);
      // The untrimmed data is kept, with its joining line feeds, which one_line later turns into
      // spaces.
      if (start.starts_with('{') || start.starts_with('[')) messages.push_back(data);
      data.clear();
    }
  }
  return messages;
}

std::string one_line(std::string_view message) {
  std::string line(message);
  std::ranges::replace(line, '\n', ' ');
  return line;
}

}  // namespace mcp_server::stdio
