#include "mcp_server/server.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/local/stream_protocol.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <functional>
#include <mutex>
#include <system_error>
#include <utility>

#include "core/async_cancellation.h"
#include "core/async_mutex.h"
#include "core/blocking_pool.h"
#include "core/file_modes.h"
#include "core/paths.h"
#include "core/runtime.h"
#include "core/socket_fd.h"
#include "logging/logging.h"
#include "mcp_server/http/listener.h"
#include "mcp_server/live/cache.h"
#include "mcp_server/pipe.h"
#include "mcp_server/scopes.h"
#include "mcp_server/settings.h"
#include "mcp_server/store/audit.h"
#include "mcp_server/tools/bodies.h"

namespace mcp_server::server {
namespace {

namespace asio = boost::asio;
using asio::experimental::awaitable_operators::operator||;
using HostSource = std::function<std::shared_ptr<const db::user_db::host::Host>()>;

// How often the audit queue is written to the user database while the server runs.
constexpr std::chrono::seconds audit_flush_interval{30};

// What one running server holds: cancelling the token stops the listener, the
// MCP sessions and the audit flush task.
struct Running {
  std::uint64_t start = 0;  // which start made it
  core::async::CancellationToken token;
  // The threads every admitted request is answered on; the endpoint shares them.
  std::shared_ptr<core::async::BlockingPool> tool_pool;
};

struct Process {
  core::async::Mutex lifecycle;    // held across a whole start or stop
  std::mutex running_mutex;        // taken before error_mutex, never after
  std::optional<Running> running;  // guarded by running_mutex
  std::uint64_t starts = 0;        // guarded by running_mutex
  std::mutex error_mutex;
  std::optional<std::string> last_error;  // guarded by error_mutex
  std::mutex config_mutex;
  Config config;  // guarded by config_mutex
};

Process& process() {
  static Process* const instance = new Process();  // lives to the process's end
  return *instance;
}

Config current_config() {
  const std::lock_guard lock(process().config_mutex);
  return process().config;
}

std::optional<std::filesystem::path> config_dir(const Config& config) {
  return core::paths::app_config_dir(*config.env);
}

std::string os_error_text(int code) {
  return std::string(std::strerror(code)) + " (os error " + std::to_string(code) + ")";
}

std::string os_error_text(const boost::system::error_code& ec) {
  return ec.message() + " (os error " + std::to_string(ec.value()) + ")";
}

// A job result that is not itself a Result, so that the pool's own failure stays
// apart from the flush's error.
struct Flushed {
  Result<std::size_t> written;
};

asio::awaitable<void> audit_flush_task(HostSource host, core::async::CancellationToken token) {
  constexpr auto nothrow = asio::as_tuple(asio::use_awaitable);
  while (true) {
    asio::steady_timer timer(co_await asio::this_coro::executor, audit_flush_interval);
    auto woke = co_await (timer.async_wait(nothrow) || token.cancelled());
    if (woke.index() == 1) break;
    auto flush = [host] { return Flushed{store::flush_audit(*host())}; };
    auto flushed = co_await core::async::run_blocking(std::move(flush));
    // A job that did not run is not logged: the pool is shutting down with the process.
    if (flushed.has_value() && !flushed->written.has_value()) {
      logging::write("[MCP] audit flush failed: {}", flushed->written.error());
    }
  }
  auto last_flush = [host] { return Flushed{store::flush_audit(*host())}; };
  (void)co_await core::async::run_blocking(std::move(last_flush));
}

// Steps of start() after the checks: the folder, the socket, the listener.
Result<asio::local::stream_protocol::acceptor> bind_socket(const Config& config) {
  BV_ASSIGN_OR_RETURN(const std::filesystem::path folder, pipe::dir(*config.env));
  std::error_code made;
  std::filesystem::create_directories(folder, made);
  if (made) return error(os_error_text(made.value()));
  if (::chmod(folder.c_str(), core::private_dir_mode) != 0) return error(os_error_text(errno));
  const std::filesystem::path socket_path = folder / pipe::socket_file_name;
  // A socket left by an earlier run (or a crash) is removed; a missing file is the
  // normal case, and anything that cannot be removed makes the bind fail below.
  (void)::unlink(socket_path.c_str());

  asio::local::stream_protocol::acceptor acceptor(core::async::runtime().executor());
  boost::system::error_code ec;
  std::optional<asio::local::stream_protocol::endpoint> endpoint;
  try {
    endpoint.emplace(socket_path.string());
  } catch (const boost::system::system_error& too_long) {
    return error(os_error_text(too_long.code()));
  }
  // Close-on-exec from the start: a program started meanwhile (a web view's
  // process) must not keep the socket listening after a stop.
  std::expected<core::UniqueFd, std::error_code> opened = core::socket_fd::open_stream(AF_UNIX);
  if (!opened.has_value()) return error(os_error_text(opened.error().value()));
  if (acceptor.assign(endpoint->protocol(), opened->get(), ec); ec) return error(os_error_text(ec));
  (void)opened->release();
  if (acceptor.bind(*endpoint, ec); ec) return error(os_error_text(ec));
  if (::chmod(socket_path.c_str(), core::private_file_mode) != 0) {
    const int code = errno;
    acceptor.close(ec);
    return error(os_error_text(code));
  }
  if (acceptor.listen(asio::socket_base::max_listen_connections, ec); ec) {
    return error(os_error_text(ec));
  }
  return acceptor;
}

// The listener of start `start` failed for good: unless a stop or another
// start came first, the server stops as stop() does and keeps the failure as
// its last error.
asio::awaitable<void> listener_failed(std::uint64_t start, std::string failure) {
  Process& p = process();
  const core::async::Mutex::Guard lifecycle = co_await p.lifecycle.lock();
  std::optional<Running> taken;
  {
    const std::lock_guard lock(p.running_mutex);
    if (!p.running.has_value() || p.running->start != start) co_return;
    taken = std::exchange(p.running, std::nullopt);
  }
  taken->token.cancel();
  live::stop();
  set_error(std::move(failure));
  logging::write("[MCP] stopped: the listener failed");
}

}  // namespace

void configure(Config config) {
  const std::lock_guard lock(process().config_mutex);
  process().config = std::move(config);
}

bool read_setting() {
  const auto folder = config_dir(current_config());
  return folder.has_value() && settings::read(*folder);
}

asio::awaitable<Status> start() {
  Process& p = process();
  const core::async::Mutex::Guard lifecycle = co_await p.lifecycle.lock();
  if (is_running()) co_return Status{};
  if (!read_setting()) co_return Status{};
  const Config config = current_config();
  auto bound = bind_socket(config);
  if (!bound.has_value()) co_return std::unexpected(std::move(bound).error());

  // Without a configured host, each use takes the process's current one, so a
  // sign-in source registered after the start is seen.
  HostSource host = [configured = config.host] {
    return configured != nullptr ? configured : db::user_db::host::process_host();
  };
  core::async::CancellationToken token;
  std::uint64_t this_start = 0;
  {
    const std::lock_guard lock(p.running_mutex);
    this_start = ++p.starts;
  }
  auto tool_pool = std::make_shared<core::async::BlockingPool>(core::async::BlockingPoolOptions{
      .threads = http::max_permits, .thread_name_prefix = std::string(http::tool_thread_prefix)});
  const tools::App app{.desktop = config.desktop, .host = config.host, .version = config.version};
  http::serve(std::move(*bound),
              http::ServeOptions{
                  .app = app,
                  .tools = tools::all_tool_entries(),
                  .tool_pool = tool_pool,
                  .authenticate =
                      [host](std::string_view bearer) {
                        return auth::authenticate_blocking(*host(), bearer);
                      },
                  .clock = config.clock,
                  .stream_keep_alive = config.stream_keep_alive,
                  .limits = config.listener,
                  .on_failure =
                      [this_start](const std::string& failure) {
                        core::async::runtime().spawn(listener_failed(this_start, failure));
                      },
              },
              token.child());
  core::async::runtime().spawn(audit_flush_task(std::move(host), token.child()));
  {
    const std::lock_guard lock(p.running_mutex);
    p.running = Running{.start = this_start, .token = token, .tool_pool = std::move(tool_pool)};
  }
  // The live meeting's cache follows the interface's state events from now on.
  live::start(app);
  logging::write("[MCP] listening on the private pipe (no TCP port)");
  co_return Status{};
}

asio::awaitable<void> initialize() {
  const Status started = co_await start();
  if (!started.has_value()) {
    logging::write("[MCP] start failed: {}", started.error());
    set_error(started.error());
  }
}

asio::awaitable<void> stop() {
  Process& p = process();
  const core::async::Mutex::Guard lifecycle = co_await p.lifecycle.lock();
  std::optional<Running> taken;
  {
    const std::lock_guard lock(p.running_mutex);
    taken = std::exchange(p.running, std::nullopt);
  }
  if (!taken.has_value()) co_return;
  taken->token.cancel();
  live::stop();
  logging::write("[MCP] stopped");
}

void set_error(std::optional<std::string> text) {
  const std::lock_guard lock(process().error_mutex);
  process().last_error = std::move(text);
}

bool is_running() {
  const std::lock_guard lock(process().running_mutex);
  return process().running.has_value();
}

McpStatus status() {
  Process& p = process();
  McpStatus out;
  out.enabled = read_setting();
  {
    const std::lock_guard running(p.running_mutex);
    const std::lock_guard last(p.error_mutex);
    out.running = p.running.has_value();
    out.error = p.last_error;
  }
  for (const scopes::ScopeInfo& row : scopes::table) {
    out.scopes.push_back(ScopeRow{.name = std::string(row.name), .default_on = row.default_on});
  }
  out.max_clients = max_clients;
  out.launcher_path = launcher_path();
  const Config config = current_config();
  out.launcher_warning = launcher_problem(
      config.executable.has_value() ? config.executable
                                    : std::optional<std::filesystem::path>(out.launcher_path));
  return out;
}

std::optional<std::string> launcher_path() {
  const Config config = current_config();
  if (config.executable.has_value()) return config.executable->string();
  std::error_code ec;
  std::string exe = std::filesystem::read_symlink("/proc/self/exe", ec).string();
  if (ec || exe.empty()) return std::nullopt;
  // A program replaced in place by an update still runs as the old, deleted file.
  constexpr std::string_view deleted = " (deleted)";
  if (exe.ends_with(deleted)) exe.resize(exe.size() - deleted.size());
  return exe;
}

std::optional<std::string> launcher_problem(const std::optional<std::filesystem::path>& exe) {
  if (!exe.has_value() || exe->empty()) return std::nullopt;
  static const std::filesystem::path passing[] = {"/tmp", "/var/tmp", "/media", "/run/media",
                                                  "/mnt"};
  const std::filesystem::path program = exe->lexically_normal();
  for (const std::filesystem::path& folder : passing) {
    auto [end_folder, end_program] =
        std::mismatch(folder.begin(), folder.end(), program.begin(), program.end());
    if (end_folder == folder.end() && end_program != program.end()) {
      return std::string(launcher_warning);
    }
  }
  return std::nullopt;
}

asio::awaitable<Result<McpStatus>> mcp_get_status() { co_return status(); }

asio::awaitable<Result<McpStatus>> mcp_set_enabled(bool enabled) {
  const auto folder = config_dir(current_config());
  if (!folder.has_value()) co_return error("no config folder");
  if (Status written = settings::write(*folder, enabled); !written.has_value()) {
    co_return std::unexpected(std::move(written).error());
  }
  set_error(std::nullopt);
  if (enabled) {
    const Status started = co_await start();
    if (!started.has_value()) set_error(started.error());
  } else {
    co_await stop();
  }
  co_return status();
}

}  // namespace mcp_server::server
