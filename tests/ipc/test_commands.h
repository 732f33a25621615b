// Commands registered for the router tests only: each exercises one kind of
// parameter or result, and records what it did in the shared World.
#pragma once
#include <boost/asio/awaitable.hpp>
#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/json.h"
#include "core/result.h"
#include "ipc/command.h"
#include "router_fixture.h"
#include "shell/dev_commands.h"

namespace router_test {

using ipc::CallingWindow;
using ipc::RawBytes;
using WorldPtr = std::shared_ptr<World>;

// Has a number and a text, so that reading it as a parameter and writing it as a result both cover
// two kinds of field.
struct Summary {
  std::uint32_t count = 0;
  std::string title;
};
// The unnamed Tag parameter carries no data; its type ties this description to Summary. Each key
// is spelled out next to its member, so renaming a member leaves the JSON key as it is.
constexpr auto json_record(core::json::Tag<Summary>) {
  using core::json::field;
  return core::json::record<Summary>("Summary", field<&Summary::count>("count"),
                                     field<&Summary::title>("title"));
}

// Mixes two injected parameters with one read from the payload. The recorded text, such as "main
// height=640", shows that the window label and the number both arrived.
inline Status set_window_height(WorldPtr world, CallingWindow window, std::uint32_t height) {
  world->touch(window.window_label + " height=" + std::to_string(height));
  return {};
}

// Keeps three cases apart: a missing value is recorded as "force=absent" and not as "force=false".
inline void open_summary_window(WorldPtr world, std::optional<bool> force) {
  world->touch(force ? (*force ? "force=true" : "force=false") : "force=absent");
}

inline void quit_app(WorldPtr world) { world->touch("quit"); }

// Joins both labels, so swapping window and webview would show: a call from window "lumivar-web"
// and webview "tab" gives "lumivar-web/tab".
inline std::string calling_labels(CallingWindow window) {
  return window.window_label + "/" + window.webview_label;
}

// One command per value type: each answers what it read.
inline std::uint32_t take_u32(std::uint32_t value) { return value; }
inline std::int32_t take_i32(std::int32_t value) { return value; }
// The parameter type sets the range: 256 fits take_u32 but not this one.
inline std::uint8_t take_u8(std::uint8_t value) { return value; }
inline bool take_bool(bool value) { return value; }
inline double take_f64(double value) { return value; }
inline std::string take_text(std::string value) { return value; }
inline std::vector<std::string> take_list(std::vector<std::string> value) { return value; }
// The optional is returned as it came, so a missing value stays distinct from 0.
inline std::optional<std::uint64_t> take_opt_u64(std::optional<std::uint64_t> value) {
  return value;
}
inline Summary take_record(Summary value) { return value; }

// Parameters are read in order: the first that fails decides the error.
inline void state_then_key(std::shared_ptr<Unregistered>, std::uint32_t) {}
// Swaps the parameters of state_then_key. With a bad height and no registered state both
// parameters fail, so this command must report the height and the other one the state.
inline void key_then_state(std::uint32_t, std::shared_ptr<Unregistered>) {}

// Uses the channel before returning, so one call shows both that a message can be sent during the
// command and, by the returned id, which channel was handed in.
inline std::uint64_t stream_to(std::shared_ptr<platform::desktop::Channel> on_event) {
  // The argument is JSON text already, so the inner quotes are part of it; a FakeChannel records
  // it as json "hello" with the quotes.
  on_event->send_json("\"hello\"");
  return on_event->id();
}

inline RawBytes raw_result() { return RawBytes{{1, 2, 3}}; }
// One command gives either outcome, chosen by the payload: true yields the error text, false a
// single byte 9.
inline Result<RawBytes> raw_or_error(bool fail) {
  if (fail) return error("no bytes today");
  return RawBytes{{9}};
}
inline Status status_fails() { return error("The local database cannot be written to: busy"); }
inline Result<Summary> summary(bool fail) {
  if (fail) return error("Unauthorized");
  return Summary{3, "standup"};
}
// Leaves by an exception instead of an error result; int is there as the declared result type, and
// no value is produced.
inline int throws_sync() { throw std::runtime_error("boom"); }

// Spends `ms` on the World's clock, which the router times calls with.
inline void takes_ms(WorldPtr world, std::uint32_t ms) {
  world->clock.advance(std::chrono::milliseconds(ms));
}

// Takes a secret and a long time (the secret must never reach a log).
inline Status save_api_key(WorldPtr world, std::string api_key) {
  // 150 ms is over the 100 ms from which a synchronous call leaves a record, so the logging test
  // can look for "ms=150" next to this command's name.
  world->clock.advance(std::chrono::milliseconds(150));
  // Records the length in place of the key: a 24-character key gives "saved 24 characters", which
  // proves it arrived whole in size without copying it.
  world->touch("saved " + std::to_string(api_key.size()) + " characters");
  return {};
}

// Asynchronous: answers the gate's name once the test opens it.
inline boost::asio::awaitable<Result<std::string>> wait_for_gate(std::shared_ptr<Gates> gates,
                                                                 std::string gate) {
  // Both parameters are taken by value, so the coroutine's frame owns them while it is suspended.
  // References could dangle once the caller has returned.
  core::async::OneshotReceiver<bool> opened = gates->take(gate);
  const std::optional<bool> value = co_await opened.receive();
  // With no value the command answers an error naming the gate, so such an ending cannot be
  // mistaken for an opened gate.
  if (!value) co_return error("gate " + gate + " closed");
  co_return gate;
}

// Asynchronous: waits for its gate, then runs for ten minutes of the World's clock.
inline boost::asio::awaitable<void> long_task(WorldPtr world, std::shared_ptr<Gates> gates) {
  // The gate name is fixed, so a test must open "long" to let this go on. Since take() moves the
  // receiver out, one Gates object serves one such task.
  core::async::OneshotReceiver<bool> opened = gates->take("long");
  (void)co_await opened.receive();
  // Moves the manual clock by 600000 ms without real waiting, and does so after the gate has
  // opened, so the test controls when the jump happens.
  world->clock.advance(std::chrono::minutes(10));
  world->touch("long task done");
}

inline boost::asio::awaitable<Status> async_height(WorldPtr world, CallingWindow window,
                                                   std::uint32_t height) {
  world->touch(window.window_label + " height=" + std::to_string(height));
  // Nothing is awaited here; co_return is what makes this a coroutine, giving set_window_height an
  // asynchronous twin with the same recorded text.
  co_return Status{};
}

inline boost::asio::awaitable<int> throws_async() {
  throw std::runtime_error("async boom");
  // Not reached, but needed: without a co_return this would be a plain function that throws while
  // being called. As a coroutine it returns an awaitable first, and the exception appears when
  // that is run.
  co_return 0;
}

inline boost::asio::awaitable<RawBytes> async_bytes() { co_return RawBytes{{7, 7}}; }

namespace ic = ipc;

// The command table handed to the router as a type. Each row fixes the name and the function at
// compile time, then lists one source per C++ parameter in order: injected for what the router
// supplies, key for a payload field. The key may differ from the parameter's name, as "onEvent"
// does for on_event. Adding, removing or reordering a function's parameters means changing its row
// too.
struct TestCommands {
  static constexpr auto rows = std::tuple{
      ic::sync<"set_window_height", &set_window_height>(ic::injected, ic::injected,
                                                        ic::key("height")),
      ic::sync<"open_summary_window", &open_summary_window>(ic::injected, ic::key("force")),
      ic::sync<"quit_app", &quit_app>(ic::injected),
      ic::sync<"calling_labels", &calling_labels>(ic::injected),
      ic::sync<"take_u32", &take_u32>(ic::key("value")),
      ic::sync<"take_i32", &take_i32>(ic::key("value")),
      ic::sync<"take_u8", &take_u8>(ic::key("value")),
      ic::sync<"take_bool", &take_bool>(ic::key("value")),
      ic::sync<"take_f64", &take_f64>(ic::key("value")),
      ic::sync<"take_text", &take_text>(ic::key("value")),
      ic::sync<"take_list", &take_list>(ic::key("value")),
      ic::sync<"take_opt_u64", &take_opt_u64>(ic::key("value")),
      ic::sync<"take_record", &take_record>(ic::key("value")),
      ic::sync<"state_then_key", &state_then_key>(ic::injected, ic::key("height")),
      ic::sync<"key_then_state", &key_then_state>(ic::key("height"), ic::injected),
      ic::sync<"stream_to", &stream_to>(ic::key("onEvent")),
      ic::sync<"raw_result", &raw_result>(),
      ic::sync<"raw_or_error", &raw_or_error>(ic::key("fail")),
      ic::sync<"status_fails", &status_fails>(),
      ic::sync<"summary", &summary>(ic::key("fail")),
      ic::sync<"throws_sync", &throws_sync>(),
      ic::sync<"takes_ms", &takes_ms>(ic::injected, ic::key("ms")),
      ic::sync<"save_api_key", &save_api_key>(ic::injected, ic::key("apiKey")),
      ic::sync<"dev_log", &shell::dev_commands::dev_log>(ic::key("line")),
      ic::async<"wait_for_gate", &wait_for_gate>(ic::injected, ic::key("gate")),
      ic::async<"long_task", &long_task>(ic::injected, ic::injected),
      ic::async<"async_height", &async_height>(ic::injected, ic::injected, ic::key("height")),
      ic::async<"throws_async", &throws_async>(),
      ic::async<"async_bytes", &async_bytes>(),
  };
};

}  // namespace router_test
