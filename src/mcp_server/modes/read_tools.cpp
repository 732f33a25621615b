#include "mcp_server/modes/read_tools.h"

#include <chrono>
#include <nlohmann/json.hpp>
#include <string>
#include <utility>
#include <vector>

#include "core/utf8.h"
#include "mcp_server/modes/common.h"
#include "mode_files/commands/listing.h"
#include "mode_files/commands/read_open.h"
#include "mode_files/storage/directory_rows.h"

namespace mcp_server::modes {

namespace {

// File names and folder paths come from the file system, which allows bytes
// that are not UTF-8; a JSON text cannot carry them, so they are shown lossily.
std::string shown_name(std::string_view bytes) { return core::utf8::to_valid(bytes); }

nlohmann::json category_json(const std::optional<std::string>& category) {
  if (category.has_value()) return *category;
  return nullptr;
}

// The mode's uploaded files for get_mode; a list that cannot be read is empty.
nlohmann::json mode_files_json(const std::string& mode_id) {
  nlohmann::json files = nlohmann::json::array();
  auto listed = mode_files::commands::list_mode_files_blocking(mode_id);
  if (!listed.has_value()) return files;
  for (const mode_files::commands::ModeFileDto& file : *listed) {
    files.push_back({{"file_id", file.id},
                     {"filename", shown_name(file.filename)},
                     {"size_bytes", file.size_bytes},
                     {"status", file.status}});
  }
  return files;
}

// The mode's connected folders for get_mode; a list that cannot be read is empty.
nlohmann::json mode_folders_json(const std::string& mode_id) {
  nlohmann::json folders = nlohmann::json::array();
  auto listed = mode_files::storage::list_directories_for_mode(mode_id);
  if (!listed.has_value()) return folders;
  for (const mode_files::storage::ModeDirectory& folder : *listed) {
    folders.push_back({{"file_count", folder.file_count},
                       {"folder_id", folder.id},
                       {"path", shown_name(folder.dir_path)},
                       {"status", folder.status}});
  }
  return folders;
}

}  // namespace

tools::Answer list_modes(const tools::Request& request) {
  constexpr std::string_view tool = "list_modes";
  const auto start = std::chrono::steady_clock::now();
  auto client = tools::client_of(request);
  if (!client) return client.error();
  if (auto refused = gate(*client, "modes:read", tool, start)) return *refused;

  auto custom = custom_modes(request.app);
  if (!custom.has_value()) return internal(*client, tool, start, custom.error());

  nlohmann::json modes = nlohmann::json::array();
  for (const BuiltInMode& mode : BUILT_IN_MODES) {
    modes.push_back({{"built_in", true}, {"mode_id", mode.id}, {"name", mode.name}});
  }
  for (const db::user_db::modes::CustomModeRow& mode : *custom) {
    modes.push_back({{"built_in", false},
                     {"category", category_json(mode.category)},
                     {"mode_id", mode.id},
                     {"name", mode.name}});
  }
  tools::record(*client, tool, "ok", start);
  return tools::structured(
      {{"modes", std::move(modes)}, {tools::untrusted_key, tools::untrusted_note}});
}

tools::Answer get_mode(const ModeIdArgs& args, const tools::Request& request) {
  constexpr std::string_view tool = "get_mode";
  const auto start = std::chrono::steady_clock::now();
  auto client = tools::client_of(request);
  if (!client) return client.error();
  if (auto refused = gate(*client, "modes:read", tool, start)) return *refused;

  auto owner = mode_for_call(request.app, *client, tool, start, args.mode_id);
  if (!owner.has_value()) return owner.error();
  if (Status ready = ensure_files_db(request.app); !ready.has_value()) {
    return internal(*client, tool, start, ready.error());
  }

  nlohmann::json answer = nlohmann::json::object();
  const db::user_db::modes::CustomModeRow* custom = owner->custom();
  answer["built_in"] = custom == nullptr;
  answer["category"] = custom != nullptr ? category_json(custom->category) : nullptr;
  answer["files"] = mode_files_json(args.mode_id);
  answer["folders"] = mode_folders_json(args.mode_id);
  answer["mode_id"] = args.mode_id;
  answer["name"] = owner->name();
  answer["prompt"] = custom != nullptr ? nlohmann::json(custom->prompt) : nlohmann::json(nullptr);
  answer[tools::untrusted_key] = tools::untrusted_note;
  tools::record(*client, tool, "ok", start);
  return tools::structured(std::move(answer));
}

tools::Answer read_mode_file(const FileIdArgs& args, const tools::Request& request) {
  constexpr std::string_view tool = "read_mode_file";
  const auto start = std::chrono::steady_clock::now();
  auto client = tools::client_of(request);
  if (!client) return client.error();
  if (auto refused = gate(*client, "modes:read", tool, start)) return *refused;

  auto file = own_file(request.app, args.file_id);
  if (!file.has_value()) return internal(*client, tool, start, file.error());
  if (!file->has_value()) return not_found(*client, tool, start, "file");

  auto read = mode_files::commands::get_mode_file_content_blocking(args.file_id);
  if (!read.has_value()) return internal(*client, tool, start, read.error());

  nlohmann::json answer = nlohmann::json::object();
  answer["filename"] = shown_name(read->filename);
  answer["isBinary"] = read->is_binary;
  answer["mime"] = read->mime;
  if (!read->content.has_value()) {
    answer["content"] = nullptr;
  } else if (core::utf8::char_count(*read->content) > max_file_chars) {
    answer["content"] = std::string(core::utf8::first_chars(*read->content, max_file_chars));
    answer["truncated"] = true;
  } else {
    answer["content"] = std::move(*read->content);
  }
  answer[tools::untrusted_key] = tools::untrusted_note;
  tools::record(*client, tool, "ok", start);
  return tools::structured(std::move(answer));
}

}  // namespace mcp_server::modes
