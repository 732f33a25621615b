/*
 * Runs the in-app browser's tabs and pop-ups on top of the desktop layer. Tabs are webviews inside
 * one host window, and their records live in the shared state, which is entered through with().
 * Page events come in through the hooks, change a record in update() and go out to the interface
 * through emit(). Functions change the state first and call apply() and emit() after with() has
 * returned, because emit() enters the state again.
 */
#include "lumivar/web/browser.h"

#include <fmt/format.h>

#include <algorithm>
#include <utility>
#include <vector>

#include "logging/logging.h"
#include "lumivar/web/address.h"
#include "lumivar/web/environment.h"
#include "lumivar/web/placement.h"
#include "lumivar/web/state.h"

namespace lumivar::web {

namespace pd = platform::desktop;

// Turns clicks that ask for a new page into window.open calls. It listens in the capture phase,
// ahead of handlers on the elements themselves, and composedPath also finds links inside open
// shadow trees. A link without a target takes the one from the page's base element. A plain click
// on a link with target "_blank" is taken over, as is a Ctrl or Shift click on any http(s) link; a
// plain click on a link without a target is left to the page.
const std::string link_click_script = R"JS((() => {
  window.addEventListener("click", (event) => {
    if (event.defaultPrevented || event.button !== 0 || event.metaKey || event.altKey) return;
    const link = event.composedPath().find((node) => node && node.tagName === "A");
    if (!link) return;
    let target = link.getAttribute("target");
    if (target === null) {
      const base = document.querySelector("base[target]");
      target = base ? base.getAttribute("target") : null;
    }
    const href = String(link.href);
    if (!/^https?:/.test(href)) return;
    if (target !== "_blank" && !event.ctrlKey && !event.shiftKey) return;
    event.preventDefault();
    window.open(href, "_blank");
  }, true);
})();)JS";

namespace {

pd::BrowserPageHooks tab_hooks(const std::shared_ptr<pd::Desktop>& app, const std::string& id) {
  // The hooks hold the Desktop weakly so that they do not keep it alive; an event that arrives
  // after it is gone is dropped.
  std::weak_ptr<pd::Desktop> weak = app;
  pd::BrowserPageHooks hooks;
  hooks.allow = [](std::string_view url) { return allowed(url); };
  hooks.user_script = link_click_script;
  hooks.on_title = [weak, id](std::string_view title) {
    if (auto d = weak.lock()) update(*d, id, TitleChange{std::string(title)});
  };
  hooks.on_load = [weak, id](pd::PageLoad load, std::string_view url) {
    if (auto d = weak.lock()) {
      update(*d, id, LoadChange{std::string(url), load == pd::PageLoad::started});
    }
  };
  hooks.on_new_window = [weak](const pd::NewWindowRequest& request) {
    return new_window(weak, request);
  };
  return hooks;
}

// Records `now` as an admitted request unless the limit is reached.
bool admit_window_request(core::clock::MonoTime now) {
  return state::STATE().with([now](BrowserState& s) {
    // Entries are in order of arrival, so expired ones are all at the front; one exactly a full
    // period old has expired.
    while (!s.window_requests.empty() && now - s.window_requests.front() >= window_request_period) {
      s.window_requests.pop_front();
    }
    // A refused request is not recorded, so repeated refusals do not prolong the wait. The count
    // is shared by all tabs.
    if (s.window_requests.size() >= window_request_limit) return false;
    s.window_requests.push_back(now);
    return true;
  });
}

std::uint64_t next_number() {
  // Tabs and pop-ups draw from the same counter, so a number is not used twice; an opening that
  // fails leaves a gap.
  return state::STATE().with([](BrowserState& s) { return ++s.counter; });
}

}  // namespace

Status host(const std::shared_ptr<pd::Desktop>& app) {
  if (app->find_window(host_label)) return {};
  // The host window is attached to the main window as its parent, so that one must exist first.
  if (!app->find_window(main_label)) return error(std::string(window_not_ready_text));
  pd::WindowOptions options;
  options.label = std::string(host_label);
  options.title = std::string(host_title);
  options.decorations = false;
  options.resizable = false;
  options.visible = false;
  options.focus = false;
  options.skip_taskbar = true;
  options.background_color = host_background;
  options.content_protected = environment().content_protected();
  options.parent = std::string(main_label);
  const Status built = app->create_window(std::move(options));
  if (!built.has_value()) {
    // With the main window gone in between, it is the attachment that failed.
    if (!app->find_window(main_label)) return built;
    return error("Couldn't open the browser: " + built.error());
  }
  // exchange() returns the old value, so only the first successful creation starts the follower.
  // Building the host window again later does not start a second one.
  const bool first =
      state::STATE().with([](BrowserState& s) { return !std::exchange(s.following, true); });
  if (first) environment().start_follower(app);
  return {};
}

Result<WebTab> open_tab(const std::shared_ptr<pd::Desktop>& app, std::string url, bool activate) {
  BV_TRY(host(app));
  const std::string id = tab_label(next_number());
  // The record copies the url before the options below take it by move. A new tab begins as
  // loading, with an empty title.
  WebTab record{id, "", url, true, false, false};
  const pd::LogicalSize size = state::STATE().with([](const BrowserState& s) {
    return s.layout ? pd::LogicalSize{s.layout->width, s.layout->height} : default_page_size;
  });
  pd::WebviewOptions options;
  options.label = id;
  options.url = std::move(url);
  options.context = pd::WebContextKind::browser;
  options.position = {0, 0};
  options.size = size;
  options.browser = tab_hooks(app, id);
  const Status added = app->add_webview(host_label, std::move(options));
  if (!added.has_value()) return error("Couldn't open the page: " + added.error());
  // Listed only once the webview exists, so a failed opening leaves no record behind.
  state::STATE().with([&](BrowserState& s) {
    s.tabs.push_back(record);
    if (activate) s.front = id;
  });
  apply(*app);
  emit(*app, record);
  return record;
}

pd::NewWindowAnswer new_window(std::weak_ptr<pd::Desktop> app,
                               const pd::NewWindowRequest& request) {
  // Checked before admission, so addresses that are not allowed do not use up the request limit.
  if (!allowed(request.url)) return {};
  const Environment env = environment();
  if (!admit_window_request(env.clock->monotonic_now())) return {};
  // A request without a size becomes a tab in front, and one with a size becomes a pop-up window.
  // The tab is handed to run_later instead of being opened inside the page's request, and the task
  // copies the url because `request` is only borrowed for this call.
  if (!request.size) {
    env.run_later(std::chrono::milliseconds{0}, [app, url = request.url] {
      const std::shared_ptr<pd::Desktop> d = app.lock();
      if (!d) return;
      const Result<WebTab> opened = open_tab(d, url, true);
      if (!opened.has_value()) logging::write("lumivar web: new tab failed: {}", opened.error());
    });
    return {};
  }
  const std::shared_ptr<pd::Desktop> d = app.lock();
  if (!d) return {};
  const std::string label = popup_label(next_number());
  pd::WindowOptions options;
  options.label = label;
  options.title = request.url;
  options.inner_size = *request.size;
  options.position = request.position;
  options.content_protected = env.content_protected();
  if (d->find_window(main_label)) options.parent = std::string(main_label);
  pd::NewWindowAnswer answer;
  answer.popup = std::move(options);
  answer.hooks.allow = [](std::string_view url) { return allowed(url); };
  answer.hooks.user_script = link_click_script;
  // A pop-up has no tab record, so its title goes straight to its window.
  answer.hooks.on_title = [app, label](std::string_view title) {
    if (auto held = app.lock()) (void)held->set_title(label, title);
  };
  answer.on_failed = [app](std::string_view failure) {
    const std::shared_ptr<pd::Desktop> held = app.lock();
    // A pop-up that could not be attached to a vanished main window is denied quietly.
    if (held && !held->find_window(main_label)) return;
    logging::write("lumivar web: pop-up failed: {}", failure);
  };
  return answer;
}

void update(pd::Desktop& app, std::string_view id, const TabChange& change) {
  const std::optional<WebTab> changed = state::STATE().with([&](BrowserState& s) {
    const auto it =
        std::find_if(s.tabs.begin(), s.tabs.end(), [id](const WebTab& t) { return t.id == id; });
    // An unknown or already closed id changes nothing and emits nothing, which makes late page
    // events harmless.
    if (it == s.tabs.end()) return std::optional<WebTab>{};
    if (const auto* title = std::get_if<TitleChange>(&change)) {
      it->title = title->title;
    } else if (const auto* load = std::get_if<LoadChange>(&change)) {
      // The url is written both when a load starts and when it ends; the title stays until the
      // page reports a new one.
      it->url = load->url;
      it->loading = load->loading;
    }
    return std::optional<WebTab>(*it);
  });
  if (changed) emit(app, *changed);
}

void emit(pd::Desktop& app, WebTab record) {
  // `front` is worked out at the moment of sending, so whatever the caller left in that field is
  // overwritten.
  record.front = state::STATE().with(
      [&](const BrowserState& s) { return s.front.has_value() && *s.front == record.id; });
  (void)app.emit(changed_event, core::json::write(record));
}

void close_tab(pd::Desktop& app, std::string_view id) {
  std::optional<WebTab> removed = state::STATE().with([id](BrowserState& s) {
    const auto it =
        std::find_if(s.tabs.begin(), s.tabs.end(), [id](const WebTab& t) { return t.id == id; });
    if (it == s.tabs.end()) return std::optional<WebTab>{};
    const auto index = static_cast<std::size_t>(it - s.tabs.begin());
    WebTab record = std::move(*it);
    s.tabs.erase(it);
    // Closing a tab that is not in front leaves the front as it is. Otherwise the tab that moved
    // into the freed place takes over, or the last one: of three tabs, closing the second brings
    // the former third forward, and closing the third brings the second.
    if (s.front && *s.front == record.id) {
      if (s.tabs.empty()) {
        s.front.reset();
      } else {
        s.front = s.tabs[std::min(index, s.tabs.size() - 1)].id;
      }
    }
    record.closed = true;
    return std::optional<WebTab>(std::move(record));
  });
  // A second close of the same tab ends here, so its closing is announced once.
  if (!removed) return;
  // The new front tab is applied before the old webview goes away.
  apply(app);
  (void)app.close_webview(removed->id);
  emit(app, std::move(*removed));
}

void close_all(pd::Desktop& app) {
  // The list is emptied before any webview closes, so events from closing pages find no record and
  // cannot follow the closed notice sent below.
  const std::vector<WebTab> taken =
      state::STATE().with([](BrowserState& s) { return std::exchange(s.tabs, {}); });
  state::STATE().with([](BrowserState& s) { s.front.reset(); });
  for (const WebTab& tab : taken) {
    (void)app.close_webview(tab.id);
    emit(app, WebTab{tab.id, "", "", false, true, false});
  }
  for (const std::string& label : app.window_labels()) {
    if (label.starts_with(label_prefix)) (void)app.destroy_window(label);
  }
  // Taken now, while the Desktop surely exists: the app may quit, and its Desktop
  // go, within the delay; the remover then removes the folder without it.
  auto remove_data = app.browser_data_remover();
  environment().run_later(data_removal_delay, [remove_data = std::move(remove_data)] {
    remove_data([](Status removed) {
      if (!removed.has_value()) {
        logging::write("lumivar web: browser data not removed: {}", removed.error());
      }
    });
  });
}

bool is_open(std::string_view id) {
  // A tab counts as open from its listing in open_tab() until close_tab() or close_all() takes it
  // out, which happens before its webview is closed.
  return state::STATE().with([id](const BrowserState& s) {
    return std::any_of(s.tabs.begin(), s.tabs.end(), [id](const WebTab& t) { return t.id == id; });
  });
}

}  // namespace lumivar::web
