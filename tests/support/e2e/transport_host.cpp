#include "support/e2e/transport_host.h"

#include <iostream>
#include <optional>
#include <thread>
#include <utility>

#include "db/user_db/host.h"
#include "platform/test_transport/server.h"
#include "runtime/command_table.h"

namespace e2e_host {

void sign_in_fixed_user() {
  db::user_db::host::set_signed_in_source([]() -> Result<std::string> { return "e2e-user"; });
  db::user_db::host::set_stored_key_source(
      [](std::string_view) -> std::optional<std::string> { return "e2e-key"; });
}

std::optional<std::filesystem::path> page_folder_argument(int argc, char** argv,
                                                          std::string_view name) {
  if (argc != 2) {
    std::cerr << "usage: " << name << " <page folder>\n";
    return std::nullopt;
  }
  return std::filesystem::path(argv[1]);
}

int serve(const Options& options) {
  auto created = platform::desktop::create({});
  if (!created) {
    std::cerr << options.name << ": " << created.error() << '\n';
    return 1;
  }
  const std::shared_ptr<platform::desktop::Desktop> shared(std::move(*created));
  platform::desktop::Desktop& desktop = *shared;
  if (options.before_serving) {
    if (Status ready = options.before_serving(shared); !ready.has_value()) {
      std::cerr << options.name << ": " << ready.error() << '\n';
      return 1;
    }
  }
  auto states = std::make_shared<platform::desktop::StateRegistry>();
  states->manage(shared);
  auto started = platform::test_transport::Server::start({
      .post_to_main =
          [&desktop](std::function<void()> task) { return desktop.post_to_main(std::move(task)); },
      .handler = options.make_handler
                     ? options.make_handler(states)
                     : runtime::command_table::make_invoke_handler({.states = states}),
      .static_root = options.page_folder,
  });
  if (!started) {
    std::cerr << options.name << ": " << started.error() << '\n';
    return 1;
  }
  platform::test_transport::Server& server = **started;
  desktop.listen_all([&server](const platform::desktop::Event& event) {
    server.deliver_event(event.name, event.payload_json, event.target);
  });
  std::cout << "READY " << server.port() << ' ' << server.token() << std::endl;
  std::thread input([&] {
    std::string line;
    while (std::getline(std::cin, line)) {
      if (options.on_line) options.on_line(line);
    }
    if (options.on_input_closed) options.on_input_closed();
    desktop.post_to_main([&desktop] { desktop.quit(); });
  });
  desktop.run();
  input.join();
  server.stop();
  return 0;
}

}  // namespace e2e_host
