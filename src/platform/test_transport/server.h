// The test transport: a loopback WebSocket server through which pages in a
// headless browser act as labelled windows of the app against the real command
// router and event bus. For test programs only: nothing in the application
// creates a Server, and it never starts unless a test explicitly calls start().
//
// Protocol (one JSON object per text frame, "t" names its type). A page first
// sends {"t":"hello","token":…,"label":…}; a wrong token, or a first frame that
// is not a hello, closes the connection. Then each {"t":"invoke","id","cmd","args"}
// becomes an Invocation for the window <label>, handed to the InvokeHandler on the
// main thread; its answer goes back as {"t":"reply","id","ok":true,"json"|"b64"} or
// {"t":"reply","id","ok":false,"error"}. Channel messages go out as
// {"t":"ch","id","index","kind","data"} and events as {"t":"event","event","payload"}.
// Page emits ("plugin:event|emit" and "plugin:event|emit_to") and listens
// ("plugin:event|listen", "plugin:event|unlisten") are calls like any other: the
// handler's table answers them (ipc/event_commands.h). Each call carries its
// connection's event subscriptions, and an event goes only to the connections that
// listen to its name; a new connection (a reloaded page) listens to nothing.
// The same server answers plain HTTP GETs with files from an optional folder, so
// the test page and its socket share one origin.
//
// Threads. The server runs its own I/O thread. The handler runs on the main
// thread (through post_to_main). Every send to one connection is queued
// in order. deliver_event(), port() and token() may be called from any thread.
// Channels and replies may be used from any thread, also after stop() (they then
// drop what they are given).
//
// Failure. start() fails when the port cannot be bound or no random token can be
// made. A call whose post to the main thread is refused is rejected with
// "the main loop has ended".
//
//   auto server = platform::test_transport::Server::start({
//       .post_to_main = [&](std::function<void()> task) {
//         return desktop.post_to_main(std::move(task));
//       },
//       .handler = runtime::command_table::make_invoke_handler({.states = states}),
//   });
//   std::cout << "READY " << (*server)->port() << ' ' << (*server)->token() << '\n';
#pragma once
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.h"
#include "platform/desktop/ipc.h"

namespace platform::test_transport {

struct Options {
  // Queues a task for the main thread; false when the main loop has ended.
  std::function<bool(std::function<void()>)> post_to_main;
  // Runs on the main thread for every invoke.
  platform::desktop::InvokeHandler handler;
  // Where plain HTTP GETs are served from; none: every GET is a 404.
  std::optional<std::filesystem::path> static_root;
  // 0: any free port.
  std::uint16_t port = 0;
};

class Server {
 public:
  // Binds 127.0.0.1, makes the token and starts serving on its own thread.
  static Result<std::unique_ptr<Server>> start(Options options);

  ~Server();
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  std::uint16_t port() const;
  // 32 lowercase hex digits, new for every server.
  const std::string& token() const;

  // Sends {"t":"event","event":name,"payload":payload_json} to every greeted
  // connection that listens to `name`, or to those of them whose label equals
  // `target`. payload_json must be valid JSON (the bus checks it). Events reach each
  // page in the order they were delivered.
  void deliver_event(std::string_view name, std::string_view payload_json,
                     std::optional<std::string_view> target = std::nullopt);

  // Closes every connection, stops the thread and waits for it. Idempotent.
  void stop();

 private:
  struct Impl;
  explicit Server(std::shared_ptr<Impl> impl);
  std::shared_ptr<Impl> impl_;
};

}  // namespace platform::test_transport
