// The back end of the connected-folder end-to-end test (run.mjs drives it): the
// shared transport host with the mode-file wiring of start-up, a fixed signed-in
// user and the database under the test's XDG folders. One input line is a hook
// for the driver: "restart-watchers" stops every folder watcher the way a
// sign-out does, waits for their threads to end, and runs the upkeep that
// init_rag runs at start-up (which starts a watcher for every connected folder);
// the host then answers "WATCHERS-RESTARTED" (or "WATCHERS-RESTART-TIMEOUT" when
// an old watcher thread did not end within 20 s).
//
//   mode_files_folder_e2e_host <folder of the built test page>
#include <chrono>
#include <iostream>

#include "db/user_db/connection.h"
#include "mode_files/directory_watcher/watcher.h"
#include "mode_files/startup.h"
#include "rag/seams.h"
#include "support/e2e/transport_host.h"

namespace {

void restart_watchers() {
  rag::seams::stop_all_watchers();
  if (!mode_files::directory_watcher::wait_for_watcher_threads(std::chrono::seconds(20))) {
    std::cout << "WATCHERS-RESTART-TIMEOUT" << std::endl;
    return;
  }
  rag::seams::after_init();
  std::cout << "WATCHERS-RESTARTED" << std::endl;
}

}  // namespace

int main(int argc, char** argv) {
  const auto page = e2e_host::page_folder_argument(argc, argv, "mode_files_folder_e2e_host");
  if (!page) return 2;
  e2e_host::sign_in_fixed_user();
  // The user's database exists before any store opens it, as after a sign-in.
  if (auto opened = db::user_db::connection::prepare_and_open(); !opened.has_value()) {
    std::cerr << "mode_files_folder_e2e_host: " << opened.error() << '\n';
    return 1;
  }
  return e2e_host::serve({
      .name = "mode_files_folder_e2e_host",
      .page_folder = *page,
      .before_serving = [](const std::shared_ptr<platform::desktop::Desktop>& desktop) -> Status {
        mode_files::startup::install(desktop);
        return {};
      },
      .make_handler = {},
      .on_line =
          [](const std::string& line) {
            if (line == "restart-watchers") {
              restart_watchers();
            } else {
              std::cerr << "mode_files_folder_e2e_host: unknown input line: " << line << '\n';
            }
          },
      .on_input_closed = {},
  });
}
