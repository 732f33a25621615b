// The in-app browser's boundary toward the application. Its tabs and windows
// show arbitrary web pages, so they must never reach the application's
// commands: their webviews and windows carry labels beginning "lumivar-web", and
// deny_browser_pages() refuses every call that comes from one.
//
// Main thread only (it wraps the IPC invoke handler); never blocks.
//
//   host.set_invoke_handler(lumivar::web::deny_browser_pages(std::move(router)));
#pragma once
#include <string_view>

#include "platform/desktop/ipc.h"

namespace lumivar::web {

// Labels of the in-app browser's windows and tab webviews begin with this.
inline constexpr std::string_view browser_label_prefix = "lumivar-web";
// The rejection of a call from the in-app browser.
inline constexpr std::string_view not_allowed_text = "Not allowed from a web page.";

// Whether a call comes from the in-app browser: the calling webview's label, or
// else its window's label, begins with browser_label_prefix.
bool is_browser_page(std::string_view webview_label, std::string_view window_label);

// A handler that rejects calls from the in-app browser with not_allowed_text and
// reports them handled, without looking at the command or calling `inner`; every
// other call goes to `inner` unchanged.
platform::desktop::InvokeHandler deny_browser_pages(platform::desktop::InvokeHandler inner);

}  // namespace lumivar::web
