// The in-app browser's IPC commands. web_open runs as a task on the async
// runtime; the others are synchronous and answered on the main thread. Errors are
// the texts of browser.h, of address(), or of the failed window call unchanged.
//
// Tab commands act only on open tabs: web_go, web_back, web_forward, web_reload
// and web_open_outside answer tab_closed_text for any other label, so a page can
// never be loaded into one of the application's own windows. web_open_outside
// hands only http and https addresses to the system's browser.
#pragma once
#include <boost/asio/awaitable.hpp>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/result.h"
#include "lumivar/web/tab.h"
#include "platform/desktop/desktop.h"

namespace lumivar::web {

using DesktopPtr = std::shared_ptr<platform::desktop::Desktop>;

inline constexpr std::string_view not_a_web_page_text = "This page can't be opened outside.";

// url: none for the home page.
boost::asio::awaitable<Result<WebTab>> web_open(DesktopPtr desktop, std::optional<std::string> url);
Status web_go(DesktopPtr desktop, std::string id, std::string input);
void web_close(DesktopPtr desktop, std::string id);
Status web_back(DesktopPtr desktop, std::string id);
Status web_forward(DesktopPtr desktop, std::string id);
Status web_reload(DesktopPtr desktop, std::string id);
std::vector<WebTab> web_tabs();
std::optional<std::string> web_active();
// Makes `id` the front tab without checking it is open, then places the host.
void web_activate(DesktopPtr desktop, std::string id);
Status web_open_outside(DesktopPtr desktop, std::string id);
void web_layout(DesktopPtr desktop, double x, double y, double width, double height);
void web_set_visible(DesktopPtr desktop, bool visible);

}  // namespace lumivar::web
