// attach_file_to_mode and remove_file_from_mode.
#include <fmt/format.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <system_error>
#include <utility>

#include "core/utf8.h"
#include "mcp_server/modes/common.h"
#include "mcp_server/modes/file_folder_tools.h"
#include "mcp_server/notice/notice.h"
#include "mcp_server/paths/guard.h"
#include "mode_files/commands/deletion.h"
#include "mode_files/commands/upload.h"

namespace mcp_server::modes {
namespace fs = std::filesystem;
namespace {

// The file's size for the notice: mebibytes with one decimal ("2.5 MB"); a
// size that cannot be read counts as 0.
std::string attached_size_text(const fs::path& file) {
  std::error_code ec;
  const std::uintmax_t bytes = fs::file_size(file, ec);
  const double mebibytes = ec ? 0.0 : static_cast<double>(bytes) / 1'048'576.0;
  return fmt::format("{:.1f} MB", mebibytes);
}

}  // namespace

tools::Answer attach_file_to_mode(const PathArgs& args, const tools::Request& request) {
  constexpr std::string_view attach_tool = "attach_file_to_mode";
  const auto start = std::chrono::steady_clock::now();
  auto client = tools::client_of(request);
  if (!client) return client.error();
  if (auto refusal = gate(*client, files_write_scope, attach_tool, start)) return *refusal;

  Result<fs::path> file = paths::check(args.path, paths::Want::file);
  if (!file) {
    tools::record(*client, attach_tool, "path_refused", start);
    return fail("path_refused", file.error());
  }
  auto owner = mode_for_call(request.app, *client, attach_tool, start, args.mode_id);
  if (!owner.has_value()) return owner.error();

  const std::string size = attached_size_text(*file);
  // The upload takes text: the canonical path's display form.
  const std::string path_text = core::utf8::to_valid(file->native());
  if (Status ready = ensure_files_db(request.app); !ready)
    return internal(*client, attach_tool, start, ready.error());

  Result<mode_files::commands::ModeFileDto> stored =
      mode_files::commands::upload_mode_file_blocking(files_app(request.app), args.mode_id,
                                                      path_text);
  if (!stored) return store_refused(*client, attach_tool, start, stored.error());

  announce_modes_changed(request.app);
  notice::show(
      request.app, tools::notice_title(*client),
      fmt::format("Attached {} ({}) to the mode \"{}\".", stored->filename, size, owner->name()));
  tools::record(*client, attach_tool, "ok", start);
  return tools::structured(
      {{"file_id", stored->id}, {"filename", stored->filename}, {"status", stored->status}});
}

tools::Answer remove_file_from_mode(const FileIdArgs& args, const tools::Request& request) {
  constexpr std::string_view remove_tool = "remove_file_from_mode";
  const auto start = std::chrono::steady_clock::now();
  auto client = tools::client_of(request);
  if (!client) return client.error();
  if (auto refusal = gate(*client, files_write_scope, remove_tool, start)) return *refusal;

  Result<std::optional<mode_files::storage::ModeFile>> file = own_file(request.app, args.file_id);
  if (!file) return internal(*client, remove_tool, start, file.error());
  if (!file->has_value()) return not_found(*client, remove_tool, start, "file");

  if (Status deleted =
          mode_files::commands::delete_mode_file_blocking(files_app(request.app), args.file_id);
      !deleted) {
    return store_refused(*client, remove_tool, start, deleted.error());
  }

  announce_modes_changed(request.app);
  notice::show(request.app, tools::notice_title(*client),
               fmt::format("Removed the file \"{}\" from a mode.", (*file)->filename));
  tools::record(*client, remove_tool, "ok", start);
  return tools::structured({{"removed", args.file_id}});
}

}  // namespace mcp_server::modes
