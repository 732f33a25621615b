/*
 * Converts the switch to and from JSON through one record, McpSettings, so both directions share
 * the member name. read() hands the file's text to parse(), and write() stores what serialize()
 * makes. Failures surface from write() alone; reading turns them into false.
 */
#include "mcp_server/settings.h"

#include <system_error>

#include "core/atomic_file.h"
#include "core/json.h"
#include "core/utf8.h"

namespace mcp_server::settings {
namespace {

struct McpSettings {
  bool enabled = false;
};
constexpr auto json_record(core::json::Tag<McpSettings>) {
  using core::json::field;
  return core::json::record<McpSettings>("McpSettings", field<&McpSettings::enabled>("enabled"));
}

// The file is a settings file, not a secret: ordinary permissions, as the
// folder's other settings files.
constexpr mode_t settings_file_mode = 0644;

}  // namespace

std::string serialize(bool enabled) {
  return core::json::write(McpSettings{.enabled = enabled}, core::json::Style::pretty);
}

bool parse(std::string_view text) {
  // A failed read and a stored false give the same answer, so a caller cannot tell them apart.
  const Result<McpSettings> read = core::json::read_text<McpSettings>(text);
  return read.has_value() && read->enabled;
}

bool read(const std::filesystem::path& config_dir) {
  const Result<std::string> text = core::atomic_file::read(config_dir / file_name);
  if (!text.has_value() || !core::utf8::is_valid(*text)) return false;
  return parse(*text);
}

Status write(const std::filesystem::path& config_dir, bool enabled) {
  std::error_code ec;
  // An existing folder is no error here, so repeated writes pass.
  std::filesystem::create_directories(config_dir, ec);
  if (ec) return error(ec.message());
  return core::atomic_file::write(config_dir / file_name, serialize(enabled), settings_file_mode);
}

}  // namespace mcp_server::settings
