// The back end of the mode-file end-to-end test (run.mjs drives it): the window
// layer's main loop, the application's own command table and router with the
// mode-file wiring of start-up, and the test transport serving the test page and
// its socket. The signed-in user is fixed and the database lives under the
// test's XDG folders. Prints "READY <port> <token>" once serving and runs until
// its standard input closes.
//
//   mode_files_e2e_host <folder of the built test page>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "db/user_db/connection.h"
#include "db/user_db/host.h"
#include "mode_files/meeting_documents.h"
#include "mode_files/startup.h"
#include "platform/desktop/desktop.h"
#include "platform/desktop/state_registry.h"
#include "platform/test_transport/server.h"
#include "runtime/command_table.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: mode_files_e2e_host <page folder>\n";
    return 2;
  }
  db::user_db::host::set_signed_in_source([]() -> Result<std::string> { return "e2e-user"; });
  // The sign-in record is not kept here: the documents' owner check asks the same user.
  mode_files::meeting_documents::set_host(
      {.ensure_store = {}, .signed_in_uid = []() -> Result<std::string> { return "e2e-user"; }});
  db::user_db::host::set_stored_key_source(
      [](std::string_view) -> std::optional<std::string> { return "e2e-key"; });
  // The user's database exists before any store opens it, as after a sign-in.
  if (auto opened = db::user_db::connection::prepare_and_open(); !opened.has_value()) {
    std::cerr << "mode_files_e2e_host: " << opened.error() << '\n';
    return 1;
  }
  auto created = platform::desktop::create({});
  if (!created) {
    std::cerr << "mode_files_e2e_host: " << created.error() << '\n';
    return 1;
  }
  const std::shared_ptr<platform::desktop::Desktop> shared(std::move(*created));
  platform::desktop::Desktop& desktop = *shared;
  mode_files::startup::install(shared);
  auto states = std::make_shared<platform::desktop::StateRegistry>();
  states->manage(shared);
  auto started = platform::test_transport::Server::start({
      .post_to_main =
          [&desktop](std::function<void()> task) { return desktop.post_to_main(std::move(task)); },
      .handler = runtime::command_table::make_invoke_handler({.states = states}),
      .static_root = argv[1],
  });
  if (!started) {
    std::cerr << "mode_files_e2e_host: " << started.error() << '\n';
    return 1;
  }
  platform::test_transport::Server& server = **started;
  desktop.listen_all([&server](const platform::desktop::Event& event) {
    server.deliver_event(event.name, event.payload_json, event.target);
  });
  std::cout << "READY " << server.port() << ' ' << server.token() << std::endl;
  std::thread stdin_watch([&desktop] {
    std::string ignored;
    while (std::getline(std::cin, ignored)) {
    }
    desktop.post_to_main([&desktop] { desktop.quit(); });
  });
  desktop.run();
  stdin_watch.join();
  server.stop();
  return 0;
}
