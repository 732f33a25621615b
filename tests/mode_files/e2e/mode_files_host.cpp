// The back end of the mode-file end-to-end test (run.mjs drives it): the shared
// transport host with the mode-file wiring of start-up. The signed-in user is
// fixed and the database lives under the test's XDG folders.
//
//   mode_files_e2e_host <folder of the built test page>
#include <iostream>

#include "db/user_db/connection.h"
#include "mode_files/startup.h"
#include "support/e2e/transport_host.h"

int main(int argc, char** argv) {
  const auto page = e2e_host::page_folder_argument(argc, argv, "mode_files_e2e_host");
  if (!page) return 2;
  e2e_host::sign_in_fixed_user();
  // The user's database exists before any store opens it, as after a sign-in.
  if (auto opened = db::user_db::connection::prepare_and_open(); !opened.has_value()) {
    std::cerr << "mode_files_e2e_host: " << opened.error() << '\n';
    return 1;
  }
  return e2e_host::serve({
      .name = "mode_files_e2e_host",
      .page_folder = *page,
      .before_serving = [](const std::shared_ptr<platform::desktop::Desktop>& desktop) -> Status {
        mode_files::startup::install(desktop);
        return {};
      },
      .make_handler = {},
      .on_line = {},
      .on_input_closed = {},
  });
}
