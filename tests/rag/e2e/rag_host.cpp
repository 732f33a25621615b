// The back end of the retrieval end-to-end test (run.mjs drives it): the window
// layer's main loop, the application's own command table and router, and the
// test transport serving the test page and its socket. The signed-in user is
// fixed, the database lives under the test's XDG folders and holds one meeting
// card ("e2e-meeting", titled "Quarterly planning") for the meeting search.
// Prints "READY <port> <token>" once serving and runs until its standard input
// closes.
//
//   rag_e2e_host <folder of the built test page>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "db/user_db/connection.h"
#include "db/user_db/host.h"
#include "platform/desktop/desktop.h"
#include "platform/desktop/state_registry.h"
#include "platform/test_transport/server.h"
#include "runtime/command_table.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: rag_e2e_host <page folder>\n";
    return 2;
  }
  db::user_db::host::set_signed_in_source([]() -> Result<std::string> { return "e2e-user"; });
  db::user_db::host::set_stored_key_source(
      [](std::string_view) -> std::optional<std::string> { return "e2e-key"; });
  // The user's database exists before any store opens it, as after a sign-in,
  // with the meeting's card.
  auto opened = db::user_db::connection::prepare_and_open();
  if (!opened.has_value()) {
    std::cerr << "rag_e2e_host: " << opened.error() << '\n';
    return 1;
  }
  if (Status card = opened->connection.exec(
          "INSERT INTO conversations(id, title, created_at, updated_at, meeting_id) VALUES "
          "('card-1', 'Quarterly planning', 1, 1700000000000, 'e2e-meeting')");
      !card.has_value()) {
    std::cerr << "rag_e2e_host: " << card.error() << '\n';
    return 1;
  }
  auto created = platform::desktop::create({});
  if (!created) {
    std::cerr << "rag_e2e_host: " << created.error() << '\n';
    return 1;
  }
  const std::shared_ptr<platform::desktop::Desktop> shared(std::move(*created));
  platform::desktop::Desktop& desktop = *shared;
  auto states = std::make_shared<platform::desktop::StateRegistry>();
  states->manage(shared);
  auto started = platform::test_transport::Server::start({
      .post_to_main =
          [&desktop](std::function<void()> task) { return desktop.post_to_main(std::move(task)); },
      .handler = runtime::command_table::make_invoke_handler({.states = states}),
      .static_root = argv[1],
  });
  if (!started) {
    std::cerr << "rag_e2e_host: " << started.error() << '\n';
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
