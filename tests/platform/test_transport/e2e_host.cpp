// The back end of the bridge's browser end-to-end test: the shared transport host
// (support/e2e/transport_host.h) with the real command router over a few test
// commands beside the real transport probe.
//
//   e2e_host <folder of the built test page>
#include <boost/asio/awaitable.hpp>
#include <cstdint>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "core/async_oneshot.h"
#include "core/result.h"
#include "ipc/command.h"
#include "ipc/event_commands.h"
#include "ipc/router.h"
#include "platform/desktop/desktop.h"
#include "platform/desktop/state_registry.h"
#include "shell/commands.h"
#include "support/e2e/transport_host.h"

namespace {

namespace ipc_command = ipc;

// Set in before_serving and not owned here. e2e_broadcast uses it without a null check, so it must
// not run before that hook has.
platform::desktop::Desktop* the_desktop = nullptr;

// e2e_hold waits for the value e2e_release sends; the pair exists before either
// runs, so their order on the wire cannot lose the value.
struct Held {
  // Guards both ends of the pair once commands run.
  std::mutex mutex;
  std::optional<core::async::OneshotSender<std::string>> sender;
  std::optional<core::async::OneshotReceiver<std::string>> receiver;
};
Held& held() {
  static Held instance;
  return instance;
}

std::int64_t e2e_add(std::int64_t a, std::int64_t b) { return a + b; }

// The text mixes quotes, a newline, a tab, UTF-8, a backslash, braces and a closing script tag, so
// a layer that escapes it wrongly changes what the page sees.
Result<std::int64_t> e2e_reject() {
  return error("it's \"broken\"\n\ttab \xe2\x9c\x93 \\ {} </script>");
}

boost::asio::awaitable<Result<std::string>> e2e_hold() {
  std::optional<core::async::OneshotReceiver<std::string>> receiver;
  {
    const std::lock_guard lock(held().mutex);
    // Taking the receiver out leaves the shared slot empty, so a second e2e_hold answers "already
    // held". The lock ends with this block: kept across the co_await, it would block the
    // e2e_release that the wait depends on.
    receiver.swap(held().receiver);
  }
  if (!receiver) co_return error("already held");
  std::optional<std::string> value = co_await receiver->receive();
  if (!value) co_return error("released without a value");
  co_return "held:" + *value;
}

// False means there was no sender or send refused the value.
bool e2e_release(std::string value) {
  const std::lock_guard lock(held().mutex);
  return held().sender && held().sender->send(std::move(value));
}

// JSON and byte messages alternate, and one byte message is empty, so a lost, merged or reordered
// message shows.
void e2e_stream(std::shared_ptr<platform::desktop::Channel> on) {
  on->send_json(R"({"n":1})");
  on->send_bytes({1, 2, 3});
  on->send_json(R"("two")");
  on->send_bytes({});
  on->send_json(R"({"n":3})");
}

// A count of 2 emits {"n":1} and then {"n":2}; zero or a negative count emits nothing and still
// succeeds.
Status e2e_broadcast(std::string event, std::int64_t count) {
  for (std::int64_t n = 1; n <= count; ++n) {
    BV_TRY(the_desktop->emit(event, R"({"n":)" + std::to_string(n) + "}"));
  }
  return {};
}

// The keys stand in the order of the function's parameters: e2e_add takes its first number from
// "a" and its second from "b".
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
      ipc::event_commands::listen_row,
      ipc::event_commands::unlisten_row,
  };
};

}  // namespace

int main(int argc, char** argv) {
  const auto folder = e2e_host::page_folder_argument(argc, argv, "e2e_host");
  if (!folder) return 2;
  {
    // No command can run before serve is called, so the pair is stored without the lock.
    auto [sender, receiver] = core::async::make_oneshot<std::string>();
    held().sender.emplace(std::move(sender));
    held().receiver.emplace(std::move(receiver));
  }
  return e2e_host::serve({
      .name = "e2e_host",
      .page_folder = *folder,
      .before_serving = [](const std::shared_ptr<platform::desktop::Desktop>& desktop) -> Status {
        the_desktop = desktop.get();
        return {};
      },
      .make_handler =
          [](const std::shared_ptr<platform::desktop::StateRegistry>& states) {
            // The page emit rows take the desktop as a shared state.
            return ipc::router::make_invoke_handler_for<E2eCommands>({.states = states});
          },
  });
}
