#include "lumivar/tool/api_key.h"

#include <fmt/format.h>

#include <optional>
#include <string>

#include "core/utf8.h"
#include "lumivar/tool/run.h"
#include "lumivar/tool/sign_in.h"

namespace lumivar::tool {

namespace {

// The longest key a provider hands out is far shorter; a longer paste is
// something else.
constexpr std::size_t max_key_bytes = 512;

bool key_shaped(std::string_view key) {
  if (key.empty() || key.size() > max_key_bytes) return false;
  while (!key.empty()) {
    const core::utf8::Char c = core::utf8::next_char(key);
    if (core::utf8::is_white_space(c.code_point) || core::utf8::is_control(c.code_point)) {
      return false;
    }
    key.remove_prefix(c.bytes);
  }
  return true;
}

// The first line of `text` that is not blank, trimmed; lines end at a line
// feed, a carriage return before it belonging to the end.
std::optional<std::string_view> first_told_line(std::string_view text) {
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    if (line.ends_with('\r')) line.remove_suffix(1);
    const std::string_view trimmed = core::utf8::trim_white_space(line);
    if (!trimmed.empty()) return trimmed;
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return std::nullopt;
}

// The detail quoted from a failed save. A program that echoes what it was
// given must not carry the key into the error text, so the key is masked.
std::string save_failure_detail(const RunOutput& output, std::string_view key) {
  std::optional<std::string_view> line = first_told_line(output.err);
  if (!line) line = first_told_line(output.out);
  if (!line) return "no details";
  std::string detail(*line);
  for (std::size_t at = detail.find(key); !key.empty() && at != std::string::npos;
       at = detail.find(key, at + 3)) {
    detail.replace(at, key.size(), "***");
  }
  return std::string(core::utf8::first_chars(detail, save_detail_chars));
}

}  // namespace

Result<std::string> api_key(Connector connector, std::string_view text) {
  if (connector.kind != ConnectorKind::codex) {
    return error(fmt::format("{} does not take an API key here.", display_name(connector)));
  }
  const std::string_view key = core::utf8::trim_white_space(text);
  if (!key_shaped(key)) return error(std::string(not_a_key_text));
  return std::string(key);
}

Status save_api_key(Connector connector, std::string_view text) {
  return save_api_key(connector, text, run_time_limit);
}

Status save_api_key(Connector connector, std::string_view text,
                    std::chrono::milliseconds time_limit) {
  BV_ASSIGN_OR_RETURN(const std::string key, api_key(connector, text));
  BV_ASSIGN_OR_RETURN(const std::string program, resolve(connector));
  const std::optional<RunOutput> output =
      run_with_input(program, {"login", "--with-api-key"}, key, time_limit);
  if (!output) return error(std::string(save_timed_out_text));
  if (output->success) return {};
  return error("Codex didn't save the key: " + save_failure_detail(*output, key));
}

}  // namespace lumivar::tool
