// The back end of the browser end-to-end test: the window layer's main loop, the
// real command router with a few test commands beside the real transport probe,
// and the test transport serving the test page's files and its socket. Prints
// "READY <port> <token>" once serving, and runs until its standard input closes.
//
//   e2e_host <folder of the built test page>
#include <boost/asio/awaitable.hpp>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "core/async_oneshot.h"
#include "core/result.h"
#include "ipc/command.h"
#include "ipc/event_commands.h"
#include "ipc/router.h"
#include "platform/desktop/desktop.h"
#include "platform/desktop/state_registry.h"
#include "platform/test_transport/server.h"
#include "shell/commands.h"

namespace {

namespace ipc_command = ipc;

platform::desktop::Desktop* the_desktop = nullptr;

// e2e_hold waits for the value e2e_release sends; the pair exists before either
// runs, so their order on the wire cannot lose the value.
struct Held {
  std::mutex mutex;
  std::optional<core::async::OneshotSender<std::string>> sender;
  std::optional<core::async::OneshotReceiver<std::string>> receiver;
};
Held& held() {
  static Held instance;
  return instance;
}

std::int64_t e2e_add(std::int64_t a, std::int64_t b) { return a + b; }

Result<std::int64_t> e2e_reject() {
  return error("it's \"broken\"\n\ttab \xe2\x9c\x93 \\ {} </script>");
}

boost::asio::awaitable<Result<std::string>> e2e_hold() {
  std::optional<core::async::OneshotReceiver<std::string>> receiver;
  {
    const std::lock_guard lock(held().mutex);
    receiver.swap(held().receiver);
  }
  if (!receiver) co_return error("already held");
  std::optional<std::string> value = co_await receiver->receive();
  if (!value) co_return error("released without a value");
  co_return "held:" + *value;
}

bool e2e_release(std::string value) {
  const std::lock_guard lock(held().mutex);
  return held().sender && held().sender->send(std::move(value));
}

void e2e_stream(std::shared_ptr<platform::desktop::Channel> on) {
  on->send_json(R"({"n":1})");
  on->send_bytes({1, 2, 3});
  on->send_json(R"("two")");
  on->send_bytes({});
  on->send_json(R"({"n":3})");
}

Status e2e_broadcast(std::string event, std::int64_t count) {
  for (std::int64_t n = 1; n <= count; ++n) {
    BV_TRY(the_desktop->emit(event, R"({"n":)" + std::to_string(n) + "}"));
  }
  return {};
}

struct E2eCommands {
  static constexpr auto rows = std::tuple{
      ipc_command::sync<"probe_ipc_transport", &shell::commands::probe_ipc_transport>(),
      ipc_command::sync<"e2e_add", &e2e_add>(ipc_command::key("a"), ipc_command::key("b")),
      ipc_command::sync<"e2e_reject", &e2e_reject>(),
      ipc_command::async<"e2e_hold", &e2e_hold>(),
      ipc_command::sync<"e2e_release", &e2e_release>(ipc_command::key("value")),
      ipc_command::sync<"e2e_stream", &e2e_stream>(ipc_command::key("on")),
      ipc_command::sync<"e2e_broadcast", &e2e_broadcast>(ipc_command::key("event"),
                                                         ipc_command::key("count")),
      ipc::event_commands::emit_row,
      ipc::event_commands::emit_to_row,
  };
};

int run(const std::filesystem::path& page_folder) {
  auto created = platform::desktop::create({});
  if (!created) {
    std::cerr << "e2e_host: " << created.error() << '\n';
    return 1;
  }
  const std::shared_ptr<platform::desktop::Desktop> shared(std::move(*created));
  platform::desktop::Desktop& desktop = *shared;
  the_desktop = &desktop;
  // The page emit rows take the desktop as a shared state.
  auto states = std::make_shared<platform::desktop::StateRegistry>();
  states->manage(shared);
  {
    auto [sender, receiver] = core::async::make_oneshot<std::string>();
    held().sender.emplace(std::move(sender));
    held().receiver.emplace(std::move(receiver));
  }

  auto started = platform::test_transport::Server::start({
      .post_to_main =
          [&desktop](std::function<void()> task) { return desktop.post_to_main(std::move(task)); },
      .handler = ipc::router::make_invoke_handler_for<E2eCommands>({.states = states}),
      .static_root = page_folder,
  });
  if (!started) {
    std::cerr << "e2e_host: " << started.error() << '\n';
    return 1;
  }
  platform::test_transport::Server& server = **started;
  // The bus hands every event to the transport's pages too.
  desktop.listen_all([&server](const platform::desktop::Event& event) {
    server.deliver_event(event.name, event.payload_json, event.target);
  });

  std::cout << "READY " << server.port() << ' ' << server.token() << std::endl;
  // The driver closes our standard input when it is done (or dies).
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

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: e2e_host <page folder>\n";
    return 2;
  }
  return run(argv[1]);
}
