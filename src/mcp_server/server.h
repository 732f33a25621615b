// The MCP server's lifecycle and status: start (at launch when the setting is on,
// or on request), stop (only on request; the application's exit does not stop
// it), the last start error, and the status record of the settings screen, which
// the two commands mcp_get_status and mcp_set_enabled answer.
//
// States, told apart only by whether a running record is held:
//   stopped --start()--> running      the socket folder is made 0700, a socket
//                                     left by an earlier run is deleted, the
//                                     listener bound and made 0600, the tool
//                                     threads made (one per request permit), the
//                                     HTTP endpoint (mcp_server/http/listener.h)
//                                     and the 30 s audit flush task started, all
//                                     under one cancellation token;
//   running --stop()--> stopped       the token is cancelled: the listener shuts
//                                     down gracefully and the audit task makes a
//                                     final flush; stop() does not wait for them
//                                     and leaves the socket file (the next start
//                                     deletes it).
// A failed start leaves the server stopped, keeps nothing in memory, and its text
// becomes the status's "error" (initialize() also logs "[MCP] start failed: ").
// A listener that fails for good while running (mcp_server/http/listener.h)
// stops the server the same way, its text becoming the "error", so that the
// status never says running while nothing answers.
//
// Threads: start(), stop() and initialize() are coroutines for the async runtime;
// a lifecycle mutex held across the whole of each keeps them from overlapping.
// The running record and the last error are behind short blocking mutexes, taken
// in that order only. The settings file and the socket set-up are small blocking
// file calls made on the calling task.
#pragma once
#include <boost/asio/awaitable.hpp>
#include <chrono>
#include <cstddef>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/clock.h"
#include "core/env.h"
#include "core/json.h"
#include "core/result.h"
#include "db/user_db/host.h"
#include "mcp_server/http/limits.h"

namespace platform::desktop {
class Desktop;
}  // namespace platform::desktop

namespace mcp_server::server {

// The clients a user may have (the store's limit), shown on the settings screen.
inline constexpr std::size_t max_clients = 5;
// Shown when the program runs from a place that goes away (a mounted image, a
// temporary folder): outside clients would be set up to start a missing program.
inline constexpr std::string_view launcher_warning =
    "Move Brisvale to your Applications folder and open it from there first. The setup below "
    "points to where Brisvale runs now, which goes away after you eject the disk image or "
    "restart.";

// What the server needs from the process; the defaults are the real ones.
struct Config {
  // XDG folders: the config folder of the settings file, the data folder of the
  // socket. Must outlive the server.
  const core::env::Env* env = &core::env::system_env();
  // The user database for the audit flush and the token check; null: the
  // process's host, taken at each start.
  std::shared_ptr<const db::user_db::host::Host> host;
  // The application's version, for the MCP "initialize" answer.
  std::string version;
  // The running program; none: read from /proc/self/exe.
  std::optional<std::filesystem::path> executable;
  // The clock of the rate window. Must outlive the server.
  const core::clock::Clock* clock = &core::clock::system_clock();
  // The web interface the tools send events to and hear from; null: none (every
  // tool that needs it answers as if it did not answer).
  std::shared_ptr<platform::desktop::Desktop> desktop;
  // How long an open event stream stays quiet before a keep-alive comment.
  std::chrono::milliseconds stream_keep_alive{15'000};
  // The listener's deadlines, connection limit and accept call.
  http::ListenerLimits listener;
};

// Replaces the process's configuration; applies from the next start or status.
void configure(Config config);

struct ScopeRow {
  std::string name;
  bool default_on = false;
};
constexpr auto json_record(core::json::Tag<ScopeRow>) {
  using core::json::field;
  return core::json::record<ScopeRow>("ScopeInfo", field<&ScopeRow::name>("name"),
                                      field<&ScopeRow::default_on>("defaultOn"));
}

struct McpStatus {
  bool enabled = false;              // the setting, read at the time of the call
  bool running = false;              // whether the server runs
  std::optional<std::string> error;  // the last start error
  std::vector<ScopeRow> scopes;      // the nine scopes, in the table's order
  std::size_t max_clients = 0;       // always max_clients
  std::optional<std::string> launcher_path;
  std::optional<std::string> launcher_warning;
};
constexpr auto json_record(core::json::Tag<McpStatus>) {
  using core::json::field;
  return core::json::record<McpStatus>(
      "McpStatus", field<&McpStatus::enabled>("enabled"), field<&McpStatus::running>("running"),
      field<&McpStatus::error>("error"), field<&McpStatus::scopes>("scopes"),
      field<&McpStatus::max_clients>("maxClients"),
      field<&McpStatus::launcher_path>("launcherPath"),
      field<&McpStatus::launcher_warning>("launcherWarning"));
}

// The setting in the configured config folder (every failure: false).
bool read_setting();

// Starts the server unless it runs or the setting is off. Errors: "no data
// folder", or the system's text of the folder creation, its mode change, the
// bind or the socket's mode change.
boost::asio::awaitable<Status> start();

// The launch-time start: on failure logs "[MCP] start failed: <text>" and keeps
// the text as the last error.
boost::asio::awaitable<void> initialize();

// Stops the server when it runs ("[MCP] stopped"); nothing otherwise.
boost::asio::awaitable<void> stop();

// Replaces the last error (none clears it).
void set_error(std::optional<std::string> text);

bool is_running();

McpStatus status();

// The running program's path; none when it cannot be told.
std::optional<std::string> launcher_path();

// launcher_warning when `exe` lies in a temporary or removable-media folder
// (/tmp, /var/tmp, /media, /run/media, /mnt, compared folder by folder), else none.
std::optional<std::string> launcher_problem(const std::optional<std::filesystem::path>& exe);

// The commands. mcp_set_enabled writes the setting (its error is the reply, and
// nothing else changes), clears the last error, then starts (a failure becomes
// the last error, not the reply) or stops, and answers the status.
boost::asio::awaitable<Result<McpStatus>> mcp_get_status();
boost::asio::awaitable<Result<McpStatus>> mcp_set_enabled(bool enabled);

}  // namespace mcp_server::server
