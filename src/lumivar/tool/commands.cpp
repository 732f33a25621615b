#include "lumivar/tool/commands.h"

#include <array>
#include <chrono>
#include <exception>
#include <system_error>
#include <thread>
#include <utility>

#include "core/blocking_pool.h"
#include "logging/logging.h"
#include "lumivar/key_check/key_check.h"
#include "lumivar/term/env_path.h"
#include "lumivar/term/session.h"
#include "lumivar/term/shell.h"
#include "lumivar/term/state.h"
#include "lumivar/tool/api_key.h"
#include "lumivar/tool/sign_in.h"

namespace lumivar {

namespace {

// ConnectorStatus::of(), or nothing when the work failed.
std::optional<ConnectorStatus> status_or_nothing(tool::Connector connector) noexcept {
  try {
    return ConnectorStatus::of(connector);
  } catch (const std::exception& failure) {
    logging::write("lumivar: status check of {} failed: {}", tool::display_name(connector),
                   failure.what());
  } catch (...) {
    logging::write("lumivar: status check of {} failed", tool::display_name(connector));
  }
  return std::nullopt;
}

// The three statuses, each on a thread of its own, joined in order. A thread
// that cannot be started leaves its check to this thread, after the others.
std::vector<ConnectorStatus> all_statuses() {
  constexpr std::size_t count = std::size(tool::all_connectors);
  std::array<std::optional<ConnectorStatus>, count> found;
  std::array<std::thread, count> threads;
  for (std::size_t i = 0; i < count; ++i) {
    try {
      threads[i] =
          std::thread([&found, i] { found[i] = status_or_nothing(tool::all_connectors[i]); });
    } catch (const std::system_error& failure) {
      logging::write("lumivar: status thread not started: {}", failure.what());
    }
  }
  std::vector<ConnectorStatus> list;
  for (std::size_t i = 0; i < count; ++i) {
    if (threads[i].joinable()) {
      threads[i].join();
    } else {
      found[i] = status_or_nothing(tool::all_connectors[i]);
    }
    if (found[i]) list.push_back(std::move(*found[i]));
  }
  return list;
}

struct StartedSignIn {
  std::shared_ptr<term::Session> session;
  std::string line;
};

Result<StartedSignIn> start_login_tab(tool::Connector connector, tool::LoginMethod method,
                                      std::uint16_t rows, std::uint16_t cols) {
  const shell::Shell shell = shell::default_for_platform();
  BV_ASSIGN_OR_RETURN(std::string line, tool::login_command(connector, method, shell));
  const bool is_pi = connector.kind == tool::ConnectorKind::pi;
  if (is_pi) line += " --no-session";
  BV_ASSIGN_OR_RETURN(std::shared_ptr<term::Session> session,
                      term::spawn({.id = new_tab_id(),
                                   .shell = shell,
                                   .agent = is_pi ? std::optional(connector) : std::nullopt,
                                   .rows = rows,
                                   .cols = cols,
                                   .line = line,
                                   .cwd = std::nullopt,
                                   .is_private = true}));
  return StartedSignIn{std::move(session), std::move(line)};
}

}  // namespace

boost::asio::awaitable<std::vector<ConnectorStatus>> lumivar_connectors(std::optional<bool> fresh) {
  const auto started_at = std::chrono::steady_clock::now();
  if (fresh.value_or(false)) {
    auto refresh = [] { env_path::login::refresh(); };
    // The PATH read's outcome, a failed worker included, does not matter: the
    // check then uses the PATH cached before.
    (void)co_await core::async::run_blocking(std::move(refresh));
  }
  auto check = [] { return all_statuses(); };
  Result<std::vector<ConnectorStatus>> list = co_await core::async::run_blocking(std::move(check));
  if (!list.has_value()) {
    logging::write("lumivar: status check failed: {}", list.error());
    list.emplace();
  }
  if (logging::enabled()) {
    logging::write("[LumivarTiming] connectors_checked ms={}",
                   std::chrono::duration_cast<std::chrono::milliseconds>(
                       std::chrono::steady_clock::now() - started_at)
                       .count());
  }
  co_return std::move(*list);
}

boost::asio::awaitable<Result<ConnectorStatus>> lumivar_connector_status(
    tool::Connector connector) {
  auto check = [connector] { return ConnectorStatus::of(connector); };
  co_return co_await core::async::run_blocking(std::move(check), "status check failed: ");
}

boost::asio::awaitable<Result<Created>> lumivar_login(std::shared_ptr<LumivarState> state,
                                                      tool::Connector connector,
                                                      std::optional<tool::LoginMethod> method,
                                                      std::uint16_t rows, std::uint16_t cols) {
  auto start = [connector, chosen = method.value_or(tool::LoginMethod::account), rows, cols] {
    return start_login_tab(connector, chosen, rows, cols);
  };
  Result<StartedSignIn> tab =
      co_await core::async::run_blocking(std::move(start), "sign-in failed: ");
  if (!tab.has_value()) co_return error(std::move(tab).error());
  if (connector.kind == tool::ConnectorKind::pi) {
    state->set_launch(tab->session->id(),
                      AgentLaunch{.command = std::move(tab->line), .mode_key = std::nullopt});
  } else {
    tab->session->set_title(std::string(tool::display_name(connector)) + " sign-in");
  }
  Created created = Created::from(tab->session->info(), std::nullopt);
  state->add(std::move(tab->session));
  co_return created;
}

boost::asio::awaitable<Status> lumivar_save_api_key(tool::Connector connector, std::string key) {
  Result<std::string> trimmed = tool::api_key(connector, key);
  if (!trimmed.has_value()) co_return error(std::move(trimmed).error());
  auto ask_custom = [connector] { return tool::custom_endpoint(connector); };
  // A failed look-up counts as the standard endpoint: the key is then tested.
  const Result<bool> custom = co_await core::async::run_blocking(std::move(ask_custom));
  if (!(custom.has_value() && *custom)) {
    const key_check::Verdict verdict =
        co_await key_check::accepted(key_check::Provider::open_ai, *trimmed);
    if (verdict == key_check::Verdict::refused) co_return error(std::string(key_refused_text));
  }
  auto save = [connector, pasted = std::move(*trimmed)] {
    return tool::save_api_key(connector, pasted);
  };
  co_return co_await core::async::run_blocking(std::move(save), "saving the key failed: ");
}

}  // namespace lumivar
