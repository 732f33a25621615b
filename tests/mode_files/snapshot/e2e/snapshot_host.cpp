// The back end of the source-snapshot end-to-end test (run.mjs drives it): the
// shared transport host with the mode-file wiring of start-up, source snapshots
// announced to the pages and packed by the build's packer runtime, and the mode
// context workspace composed from them. The signed-in user is fixed and the
// database lives under the test's XDG folders.
//
//   snapshot_e2e_host <folder of the built test page>
#include <iostream>

#include "core/env.h"
#include "core/paths.h"
#include "db/user_db/connection.h"
#include "db/user_db/host.h"
#include "mode_files/app_handle.h"
#include "mode_files/source_snapshot.h"
#include "mode_files/startup.h"
#include "mode_files/workspace_commands/commands.h"
#include "support/e2e/transport_host.h"

int main(int argc, char** argv) {
  const auto page = e2e_host::page_folder_argument(argc, argv, "snapshot_e2e_host");
  if (!page) return 2;
  e2e_host::sign_in_fixed_user();
  // The user's database exists before any store opens it, as after a sign-in.
  if (auto opened = db::user_db::connection::prepare_and_open(); !opened.has_value()) {
    std::cerr << "snapshot_e2e_host: " << opened.error() << '\n';
    return 1;
  }
  return e2e_host::serve({
      .name = "snapshot_e2e_host",
      .page_folder = *page,
      .before_serving = [](const std::shared_ptr<platform::desktop::Desktop>& desktop) -> Status {
        mode_files::startup::install(desktop);
        mode_files::source_snapshot::initialize(
            mode_files::app_handle::AppHandle::from_desktop(desktop), BRISVALE_REPOMIX_RUNTIME);
        // Uploaded documents are not this test's subject: the workspace holds the
        // snapshot alone.
        mode_files::workspace_commands::set_sources_provider(
            {.load_snapshot = mode_files::source_snapshot::workspace_texts,
             .render_documents = [](std::string_view) -> Result<std::string> { return ""; },
             .pack_is_project_folder = [](std::string_view) { return false; }});
        mode_files::workspace_commands::set_host(
            {.local_data_dir = core::paths::app_config_dir(core::env::system_env()),
             .signed_in_uid = [] {
               return db::user_db::host::signed_in_uid(*db::user_db::host::process_host());
             }});
        return {};
      },
      .make_handler = {},
      .on_line = {},
      .on_input_closed = {},
  });
}
