// The shared body of the browser end-to-end hosts: the window layer's main loop,
// a router handler (the application's own table unless a test passes another),
// and the test transport serving the built test page and its socket, with every
// bus event handed on to the pages. Prints "READY <port> <token>" once serving;
// each line on standard input goes to `on_line`, and the end of the input ends
// the host (the driver closes it when done, or dies).
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "core/result.h"
#include "platform/desktop/desktop.h"
#include "platform/desktop/state_registry.h"

namespace e2e_host {

struct Options {
  // The program's name, for its error lines.
  std::string name;
  std::filesystem::path page_folder;
  // Runs once the desktop exists, before serving: installs the modules the test needs.
  std::function<Status(const std::shared_ptr<platform::desktop::Desktop>&)> before_serving;
  // Makes the handler over the shared states; empty means the application's table.
  std::function<platform::desktop::InvokeHandler(
      const std::shared_ptr<platform::desktop::StateRegistry>&)>
      make_handler;
  // Runs on the input thread for each line the driver writes.
  std::function<void(const std::string&)> on_line;
  // Runs on the input thread once the input has closed, before the loop quits.
  std::function<void()> on_input_closed;
};

// A fixed signed-in user ("e2e-user", key "e2e-key"); the database lives under the
// test's XDG folders.
void sign_in_fixed_user();

// Serves until the standard input closes; answers the exit status for main.
int serve(const Options& options);

// For main: checks argv is `<program> <page folder>` and answers the folder.
std::optional<std::filesystem::path> page_folder_argument(int argc, char** argv,
                                                          std::string_view name);

}  // namespace e2e_host
