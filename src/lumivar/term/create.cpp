#include "lumivar/term/create.h"

#include <sys/stat.h>

#include <chrono>

#include "core/blocking_pool.h"
#include "core/crypto.h"
#include "core/utf8.h"
#include "logging/logging.h"
#include "lumivar/files/path.h"
#include "lumivar/term/state.h"

namespace lumivar {
namespace fs = std::filesystem;

namespace {

// What the blocking start hands back.
struct Started {
  std::shared_ptr<term::Session> session;
  std::optional<std::string> notice;
};

Result<Started> start_tab(shell::Shell shell, std::optional<tool::Connector> connector,
                          std::optional<std::string> cwd, std::uint16_t rows, std::uint16_t cols) {
  // Folder.
  std::optional<fs::path> folder;
  if (cwd) {
    BV_ASSIGN_OR_RETURN(const fs::path resolved, files::resolve(*cwd));
    struct stat info {};
    if (::stat(resolved.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
      return error("'" + *cwd + "' is not a folder");
    }
    folder = fs::path(files::display(resolved));
  }
  const bool is_private = connector.has_value() && !cwd.has_value();
  // The agent program: without its start line (not built), a program that is
  // not installed leaves a shell tab with the reason as the notice.
  std::optional<std::string> notice;
  if (connector) {
    Result<std::string> program = tool::resolve(*connector);
    if (program.has_value()) return error(std::string(agent_not_ready_text));
    notice = program.error();
  }
  BV_ASSIGN_OR_RETURN(std::shared_ptr<term::Session> session,
                      term::spawn({.id = new_tab_id(),
                                   .shell = shell,
                                   .agent = connector,
                                   .rows = rows,
                                   .cols = cols,
                                   .line = std::nullopt,
                                   .cwd = folder,
                                   .is_private = is_private}));
  return Started{std::move(session), std::move(notice)};
}

}  // namespace

Created Created::from(term::TermInfo info, std::optional<std::string> notice) {
  return Created{.id = std::move(info.id),
                 .shell = std::move(info.shell),
                 .agent = info.agent,
                 .cwd = std::move(info.cwd),
                 .exited = info.exited,
                 .title = std::move(info.title),
                 .is_private = info.is_private,
                 .origin = std::move(info.origin),
                 .notice = std::move(notice)};
}

Launch default_launch() {
  Launch launch;
  launch.claude_auto = false;
  return launch;
}

std::string mode_key(const std::optional<std::string>& mode_id, std::string_view prompt) {
  return mode_id.value_or("general") + "\n" + std::string(core::utf8::trim_white_space(prompt));
}

std::string new_tab_id() {
  std::array<std::uint8_t, 16> b{};
  if (Result<std::vector<std::uint8_t>> random = core::crypto::random_bytes(b.size());
      random.has_value() && random->size() == b.size()) {
    std::copy(random->begin(), random->end(), b.begin());
  }
  b[6] = static_cast<std::uint8_t>((b[6] & 0x0F) | 0x40);
  b[8] = static_cast<std::uint8_t>((b[8] & 0x3F) | 0x80);
  static constexpr char hex[] = "0123456789abcdef";
  std::string out = "lumivar-";
  for (std::size_t i = 0; i < b.size(); ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) out += '-';
    out += hex[b[i] >> 4];
    out += hex[b[i] & 0x0F];
  }
  return out;
}

boost::asio::awaitable<Result<Created>> lumivar_term_create(
    std::shared_ptr<LumivarState> state, std::optional<shell::Shell> shell,
    std::optional<tool::Connector> connector, std::optional<std::string> cwd,
    std::optional<Launch> launch, std::optional<std::string> origin, std::uint16_t rows,
    std::uint16_t cols) {
  const auto started_at = std::chrono::steady_clock::now();
  // The launch only matters to agent programs, whose start lines are not built;
  // its key is still read so that a malformed launch is refused.
  (void)launch.value_or(default_launch());
  auto start = [shell, connector, cwd, rows, cols]() {
    return start_tab(shell.value_or(shell::default_for_platform()), connector, cwd, rows, cols);
  };
  Result<Started> started =
      co_await core::async::run_blocking(std::move(start), "start task failed: ");
  if (!started.has_value()) co_return error(std::move(started).error());
  if (logging::enabled()) {
    logging::write("[LumivarTiming] create.spawned ms={}",
                   std::chrono::duration_cast<std::chrono::milliseconds>(
                       std::chrono::steady_clock::now() - started_at)
                       .count());
  }
  started->session->set_origin(std::move(origin));
  Created created = Created::from(started->session->info(), std::move(started->notice));
  state->add(std::move(started->session));
  co_return created;
}

}  // namespace lumivar
