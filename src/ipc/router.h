// The IPC invoke handler: the one handler the window layer calls, on the main
// thread, for every call of an application command. In order, for each call:
//   1. the in-app browser guard (lumivar::web::deny_browser_pages): a call from a
//      "lumivar-web" webview or window is rejected and nothing else happens;
//   2. the command's name goes into the slow-call slot (slow_call::set_on_main)
//      and the clock starts;
//   3. the router finds the command among the rows of the command table and reads
//      its arguments and runs it (synchronous) or starts its task (asynchronous);
//      an unknown name answers false, and the layer rejects with
//      "Command <name> not found";
//   4. the slot is cleared, and when the main-thread part took 100 ms or more a
//      "main_thread" slow-call record names the command ("?" if the slot was
//      empty). Only names are recorded, never arguments.
// The handler keeps no state between calls; see ipc/command.h for how
// arguments are read and results answered.
//
//   auto states = std::make_shared<platform::desktop::StateRegistry>();
//   host.set_invoke_handler(runtime::command_table::make_invoke_handler({.states = states}));
#pragma once
#include <functional>
#include <memory>
#include <utility>

#include "core/clock.h"
#include "ipc/command.h"
#include "platform/desktop/ipc.h"
#include "platform/desktop/state_registry.h"

namespace db::user_db::plog {
class PersistenceLog;
}  // namespace db::user_db::plog

namespace ipc::router {

struct Options {
  // The shared states that commands ask for; null: every lookup fails.
  std::shared_ptr<const platform::desktop::StateRegistry> states;
  // Where asynchronous commands run; null: the process's runtime.
  core::async::Runtime* runtime = nullptr;
  // Times the main-thread part of each call. Must outlive the handler.
  const core::clock::Clock* clock = &core::clock::system_clock();
  // Where slow-call records go; null: the process's persistence log. Must
  // outlive the handler.
  db::user_db::plog::PersistenceLog* persistence_log = nullptr;
  // The access check of plugin commands ("plugin:<plugin>|<command>") for the
  // calling window: the refusal text, which the call is rejected with. Null:
  // plugin commands are not checked.
  std::function<Status(const platform::desktop::Invocation& call)> plugin_access;
};

// Routes among the rows of a table: false when the name is unknown.
using Route = std::function<bool(platform::desktop::Invocation&& call,
                                 std::shared_ptr<platform::desktop::Reply> reply)>;

// Steps 1, 2 and 4 around `route`.
platform::desktop::InvokeHandler guard_and_time(Route route, const Options& options);

// The handler for the commands of Table (tests use tables of their own).
template <class Table>
platform::desktop::InvokeHandler make_invoke_handler_for(const Options& options) {
  CallContext context{options.states, options.runtime};
  Route route = [context = std::move(context)](platform::desktop::Invocation&& call,
                                               std::shared_ptr<platform::desktop::Reply> reply) {
    return Dispatcher<Table>::route(std::move(call), std::move(reply), context);
  };
  return guard_and_time(std::move(route), options);
}

}  // namespace ipc::router
