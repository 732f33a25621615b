// connect_folder_to_mode (with its pipeline connect_folder) and
// disconnect_folder_from_mode.
#include <fmt/format.h>

#include <chrono>
#include <optional>
#include <string>
#include <utility>

#include "core/utf8.h"
#include "mcp_server/modes/common.h"
#include "mcp_server/modes/file_folder_tools.h"
#include "mcp_server/notice/notice.h"
#include "mcp_server/paths/guard.h"
#include "mode_files/commands/folders.h"
#include "mode_files/storage/directory_rows.h"

namespace mcp_server::modes {
namespace {

// Holds CONNECTING for one connection and clears it on every way out.
class ConnectingFlag {
 public:
  // Whether this call took the flag; false when another connection holds it.
  bool take() {
    taken_ = !CONNECTING.exchange(true);
    return taken_;
  }
  // Clears the flag when this call holds it.
  void release() {
    if (taken_) CONNECTING.store(false);
    taken_ = false;
  }
  ~ConnectingFlag() { release(); }

 private:
  bool taken_ = false;
};

}  // namespace

Result<nlohmann::json> connect_folder(const tools::App& app, const auth::AuthedClient& client,
                                      std::string_view mode_id, std::string_view mode_name,
                                      const std::filesystem::path& folder) {
  // The folder's display form: the text of the notice and of the pipeline's
  // own checks (a name that is not UTF-8 then names no entry, and is refused).
  const std::string path_text = core::utf8::to_valid(folder.native());
  BV_TRY(ensure_files_db(app));
  BV_ASSIGN_OR_RETURN(
      const mode_files::commands::ModeDirectoryDto connected,
      mode_files::commands::connect_directory_blocking(files_app(app), mode_id, path_text));

  announce_modes_changed(app);
  notice::show(app, tools::notice_title(client),
               fmt::format("Connected the folder {} ({} files) to the mode \"{}\".", path_text,
                           connected.file_count, mode_name));
  return nlohmann::json{{"file_count", connected.file_count},
                        {"folder_id", connected.id},
                        {"status", connected.status}};
}

tools::Answer connect_folder_to_mode(const PathArgs& args, const tools::Request& request) {
  constexpr std::string_view connect_tool = "connect_folder_to_mode";
  const auto start = std::chrono::steady_clock::now();
  auto client = tools::client_of(request);
  if (!client) return client.error();
  if (auto refusal = gate(*client, files_write_scope, connect_tool, start)) return *refusal;

  Result<std::filesystem::path> folder = paths::check(args.path, paths::Want::folder);
  if (!folder) {
    tools::record(*client, connect_tool, "path_refused", start);
    return fail("path_refused", folder.error());
  }
  auto owner = mode_for_call(request.app, *client, connect_tool, start, args.mode_id);
  if (!owner.has_value()) return owner.error();

  ConnectingFlag flag;
  if (!flag.take()) {
    tools::record(*client, connect_tool, "busy", start);
    return fail("busy", busy_text);
  }
  Result<nlohmann::json> connected =
      connect_folder(request.app, *client, args.mode_id, owner->name(), *folder);
  flag.release();
  if (!connected) return store_refused(*client, connect_tool, start, connected.error());
  tools::record(*client, connect_tool, "ok", start);
  return tools::structured(std::move(*connected));
}

tools::Answer disconnect_folder_from_mode(const FolderIdArgs& args, const tools::Request& request) {
  constexpr std::string_view disconnect_tool = "disconnect_folder_from_mode";
  const auto start = std::chrono::steady_clock::now();
  auto client = tools::client_of(request);
  if (!client) return client.error();
  if (auto refusal = gate(*client, files_write_scope, disconnect_tool, start)) return *refusal;

  if (Status ready = ensure_files_db(request.app); !ready)
    return internal(*client, disconnect_tool, start, ready.error());
  Result<std::optional<mode_files::storage::ModeDirectory>> folder =
      mode_files::storage::get_directory(args.folder_id);
  if (!folder) return internal(*client, disconnect_tool, start, folder.error());
  if (!folder->has_value()) return not_found(*client, disconnect_tool, start, "folder");
  // The folder must belong to one of the user's modes; its name is not needed.
  auto owner =
      mode_for_call(request.app, *client, disconnect_tool, start, (*folder)->mode_id, "folder");
  if (!owner.has_value()) return owner.error();

  if (Status done = mode_files::commands::disconnect_mode_directory_blocking(files_app(request.app),
                                                                             args.folder_id);
      !done) {
    return internal(*client, disconnect_tool, start, done.error());
  }

  announce_modes_changed(request.app);
  notice::show(request.app, tools::notice_title(*client),
               fmt::format("Disconnected the folder {} from a mode.", (*folder)->dir_path));
  tools::record(*client, disconnect_tool, "ok", start);
  return tools::structured({{"disconnected", args.folder_id}});
}

}  // namespace mcp_server::modes
