#include "auth/flows/detail/account_teardown.h"

#include <algorithm>
#include <exception>
#include <mutex>
#include <utility>
#include <vector>

#include "auth/state/app_state.h"
#include "auth/token/refresh_session.h"
#include "auth/token/storage.h"
#include "core/blocking_pool.h"
#include "logging/logging.h"
#include "platform/desktop/desktop.h"

namespace auth::flows::detail {
namespace {

using account::TeardownListener;
using account::TeardownListenerId;
using account::TeardownStep;

constexpr std::string_view dashboard_label = "dashboard";
constexpr std::string_view main_label = "main";
constexpr std::string_view summary_label = "summary";
constexpr std::string_view summary_redirect = "window.location.href = '/summary'";

struct Entry {
  TeardownListenerId id = 0;
  TeardownStep step = TeardownStep::clear_capture_request;
  TeardownListener listener;
};

struct Registry {
  std::mutex mutex;
  TeardownListenerId next_id = 1;  // guarded by mutex
  std::vector<Entry> entries;      // guarded by mutex; in registration order
};

Registry& registry() {
  // Never destroyed: listeners may be removed by objects that outlive statics.
  static auto* const instance = new Registry();
  return *instance;
}

std::string_view step_name(TeardownStep step) {
  switch (step) {
    case TeardownStep::clear_capture_request:
      return "clear_capture_request";
    case TeardownStep::reset_retrieval:
      return "reset_retrieval";
    case TeardownStep::drop_read_connection:
      return "drop_read_connection";
    case TeardownStep::clear_mcp_tokens:
      return "clear_mcp_tokens";
    case TeardownStep::end_meeting:
      return "end_meeting";
  }
  return "unknown";
}

bool holds_summary(const platform::desktop::WindowInfo& window) {
  return window.label == summary_label ||
         std::ranges::find(window.webview_labels, summary_label) != window.webview_labels.end();
}

// Step 9, on the main loop. Windows are asked to close as their close button
// would: the assist bar refuses (its page hears the request) and stays until its
// page, hearing auth:logged_out, has told the others no meeting runs and destroys
// itself; the other windows close.
void arrange_windows(platform::desktop::Desktop& app, TeardownKind kind) {
  const bool loud = kind == TeardownKind::sign_out;
  if (app.find_window(dashboard_label).has_value()) {
    (void)app.close_window(dashboard_label);
    if (loud) logging::write("[auth] sign_out: closed dashboard window");
  }
  if (app.find_window(main_label).has_value()) {
    (void)app.close_window(main_label);
    if (loud) logging::write("[auth] sign_out: closed main/assist bar window");
  }
  for (const std::string& label : app.window_labels()) {
    // The two above were asked already; their requests are still on the loop.
    if (label == dashboard_label || label == main_label) continue;
    const std::optional<platform::desktop::WindowInfo> window = app.find_window(label);
    if (!window.has_value()) continue;
    const bool keep = holds_summary(*window);
    for (const std::string& webview : window->webview_labels) {
      if (webview == summary_label) continue;
      // Beside the summary page only the other webviews go; elsewhere the window.
      if (keep) (void)app.close_webview(webview);
      if (loud) logging::write("[auth] sign_out: closed additional window: {}", webview);
    }
    if (!keep && !window->webview_labels.empty()) (void)app.close_window(label);
  }
  run_teardown_listeners(TeardownStep::end_meeting, app);
  if (const auto summary = app.find_window(summary_label); summary.has_value()) {
    const auto& webviews = summary->webview_labels;
    const std::string webview =
        std::ranges::find(webviews, summary_label) != webviews.end() || webviews.empty()
            ? std::string(summary_label)
            : webviews.front();
    (void)app.evaluate_script(webview, std::string(summary_redirect));
    if (loud) logging::write("[auth] sign_out: redirected summary window to login");
  }
}

}  // namespace

}  // namespace auth::flows::detail

namespace auth::flows::account {

TeardownListenerId add_teardown_listener(TeardownStep step, TeardownListener listener) {
  detail::Registry& r = detail::registry();
  std::lock_guard lock(r.mutex);
  const TeardownListenerId id = r.next_id++;
  r.entries.push_back(detail::Entry{id, step, std::move(listener)});
  return id;
}

void remove_teardown_listener(TeardownListenerId id) {
  detail::Registry& r = detail::registry();
  std::lock_guard lock(r.mutex);
  std::erase_if(r.entries, [id](const detail::Entry& e) { return e.id == id; });
}

}  // namespace auth::flows::account

namespace auth::flows::detail {

void run_teardown_listeners(TeardownStep step, platform::desktop::Desktop& app) {
  std::vector<TeardownListener> listeners;
  {
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    for (const Entry& e : r.entries) {
      if (e.step == step) listeners.push_back(e.listener);
    }
  }
  // Outside the lock: a listener may add or remove listeners.
  for (const TeardownListener& listener : listeners) {
    try {
      listener(app);
    } catch (const std::exception& failure) {
      logging::write("[auth] teardown step {} failed: {}", step_name(step), failure.what());
    } catch (...) {
      logging::write("[auth] teardown step {} failed: unknown exception", step_name(step));
    }
  }
}

boost::asio::awaitable<Status> local_teardown(std::shared_ptr<platform::desktop::Desktop> app,
                                              std::shared_ptr<state::AppStateManager> manager,
                                              std::optional<std::string> message,
                                              TeardownKind kind) {
  (void)auth::token::refresh::session::raise_session_generation();
  platform::desktop::Desktop* const desktop = app.get();
  auto forget = [desktop]() -> Status {
    auth::token::storage::invalidate_cache();
    if (Status cleared = auth::token::storage::clear(); !cleared.has_value()) {
      return error("Failed to clear tokens: " + cleared.error());
    }
    for (const TeardownStep step :
         {TeardownStep::clear_capture_request, TeardownStep::reset_retrieval,
          TeardownStep::drop_read_connection, TeardownStep::clear_mcp_tokens}) {
      run_teardown_listeners(step, *desktop);
    }
    return {};
  };
  Status forgotten = co_await core::async::run_blocking(std::move(forget));
  if (!forgotten.has_value()) co_return forgotten;

  manager->change(*app, state::AppState::unauthenticated, std::move(message));
  if (Status sent = app->emit(account::logged_out_event, "null"); !sent.has_value()) {
    if (kind == TeardownKind::sign_out) {
      logging::write("[auth] Failed to emit auth:logged_out event: {}", sent.error());
    }
  }
  (void)app->post_to_main([app, kind] { arrange_windows(*app, kind); });
  co_return Status{};
}

}  // namespace auth::flows::detail
