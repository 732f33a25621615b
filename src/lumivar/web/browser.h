// The in-app browser's windows and tabs: one borderless host window
// ("lumivar-web-host"), a child of the main window, holds a webview per tab
// ("lumivar-web-tab-<n>"); a page's sized new-window request gets a pop-up
// window of its own ("lumivar-web-popup-<n>"), any other a new front tab. Every
// change of a tab is announced on "lumivar:web-changed" to every app window.
// Browser pages never reach the application's commands (lumivar/web.h refuses
// their calls) and live in the desktop's browser context, without its schemes.
//
// Threads: any. Operations copy what they need under the state's lock, release
// it, then act; window calls wait for the main loop when made elsewhere, so none
// of these may be called from a thread the main loop is waiting for. The page
// hooks run on the main thread.
#pragma once
#include <chrono>
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <variant>

#include "core/result.h"
#include "lumivar/web/tab.h"
#include "platform/desktop/desktop.h"

namespace lumivar::web {

inline constexpr std::string_view window_not_ready_text = "Brisvale's window isn't ready yet.";
inline constexpr std::string_view tab_closed_text = "This tab is closed.";
inline constexpr std::string_view host_title = "Lumivar Browser";
inline constexpr platform::desktop::Rgba host_background{10, 10, 12, 255};
// A tab's size before the interface has reported its page area.
inline constexpr platform::desktop::LogicalSize default_page_size{800, 600};
// The new-window rate limit: at most this many admitted in any window of time.
inline constexpr std::size_t window_request_limit = 10;
inline constexpr std::chrono::seconds window_request_period{60};
// How long close_all() waits before it removes the browser's stored data.
inline constexpr std::chrono::seconds data_removal_delay{1};

// Injected into every page of tabs and pop-ups: a click on an http(s) link that
// targets "_blank" (or its document's <base target>), or any Control- or
// Shift-click on one, opens the link as a new front tab.
extern const std::string link_click_script;

// The host window, built (as a child of the main window, hidden) when it does not
// exist; the first build of the process starts the main window's follower.
// Errors: window_not_ready_text without a main window; "Couldn't open the
// browser: " + cause when the window cannot be built; the attach failure's own
// text when it cannot be made a child of the main window.
Status host(const std::shared_ptr<platform::desktop::Desktop>& app);

// Opens `url` in a new tab (the front tab when `activate`), places the host and
// announces the record, which it answers (with `front` false). A failure leaves
// the tabs as they were (its label number stays used): "Couldn't open the page: "
// + cause, or host()'s errors.
Result<WebTab> open_tab(const std::shared_ptr<platform::desktop::Desktop>& app, std::string url,
                        bool activate);

// A tab page's request for a new window: refused for a URL allowed() refuses or
// beyond the rate limit; without a size, a new front tab (opened by a task;
// failures logged); with one, a pop-up window.
platform::desktop::NewWindowAnswer new_window(std::weak_ptr<platform::desktop::Desktop> app,
                                              const platform::desktop::NewWindowRequest& request);

struct TitleChange {
  std::string title;
};
struct LoadChange {
  std::string url;
  bool loading = false;
};
using TabChange = std::variant<TitleChange, LoadChange>;

// Applies the change to the tab `id` and announces it; an id not open is ignored.
void update(platform::desktop::Desktop& app, std::string_view id, const TabChange& change);

// Announces a copy of `record` with `front` set from the state. Failures are ignored.
void emit(platform::desktop::Desktop& app, WebTab record);

// Closes tab `id` (the next tab, or the new last one, becomes the front tab when
// it was the front), places the host and announces the closed record. An id not
// open does nothing.
void close_tab(platform::desktop::Desktop& app, std::string_view id);

// The sign-out clean-up: closes and announces every tab, destroys every browser
// window and, a second later on the async runtime, removes the browser's stored
// data (a failure is logged), also when the app has quit and its Desktop is gone
// by then. The layout, visibility, counter, rate limit and follower stay.
void close_all(platform::desktop::Desktop& app);

// Whether `id` is an open tab.
bool is_open(std::string_view id);

}  // namespace lumivar::web
