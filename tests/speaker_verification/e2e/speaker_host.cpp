// The back end of the speaker end-to-end test (run.mjs drives it): the window
// layer's main loop, the application's own command table and router, and the
// test transport serving the test page and its socket. The signed-in user is
// fixed, the database lives under the test's XDG folders, and the speaker model
// is a stand-in written with the onnx package. Prints "READY <port> <token>"
// once serving and runs until its standard input closes.
//
//   speaker_e2e_host <folder of the built test page>
#include <filesystem>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "db/user_db/host.h"
#include "platform/desktop/desktop.h"
#include "platform/desktop/state_registry.h"
#include "platform/test_transport/server.h"
#include "runtime/command_table.h"
#include "speaker_verification/embedding.h"
#include "speaker_verification/standin_models.h"
#include "support/files.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: speaker_e2e_host <page folder>\n";
    return 2;
  }
  db::user_db::host::set_signed_in_source([]() -> Result<std::string> { return "e2e-user"; });
  db::user_db::host::set_stored_key_source(
      [](std::string_view) -> std::optional<std::string> { return "e2e-key"; });
  test_support::TempDir models("bv-speaker-e2e");
  const auto model = sv_test::make_standin(models, sv_test::Standin::embs);
  if (auto loaded = speaker_verification::embedding::process_embedding().init(model.string());
      !loaded.has_value()) {
    std::cerr << "speaker_e2e_host: " << loaded.error() << '\n';
    return 1;
  }
  auto created = platform::desktop::create({});
  if (!created) {
    std::cerr << "speaker_e2e_host: " << created.error() << '\n';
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
    std::cerr << "speaker_e2e_host: " << started.error() << '\n';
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
