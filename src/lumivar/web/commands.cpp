/*
 * Checks each request from the interface, then either calls the window layer or changes the shared
 * browser state. Requests that act on a tab's page first establish that the tab is open and has a
 * webview, and the result of the window or opener call is the answer. Changes to the layout,
 * visibility or front tab are written to the state first; apply() then reads them back to place
 * the host window.
 */
#include "lumivar/web/commands.h"

#include <utility>

#include "lumivar/web/address.h"
#include "lumivar/web/browser.h"
#include "lumivar/web/placement.h"
#include "lumivar/web/state.h"
#include "platform/desktop/opener.h"

namespace lumivar::web {

namespace {

// The open tab's webview, or tab_closed_text.
Status open_tab_view(platform::desktop::Desktop& desktop, std::string_view id) {
  // Both tests are needed: find_webview() alone could match a label that is not a browser tab, and
  // an open record alone does not prove that its webview exists.
  if (!is_open(id) || !desktop.find_webview(id)) return error(std::string(tab_closed_text));
  return {};
}

}  // namespace

boost::asio::awaitable<Result<WebTab>> web_open(DesktopPtr desktop,
                                                std::optional<std::string> url) {
  const Result<std::string> target = address(url.value_or(std::string{}));
  if (!target.has_value()) co_return error(target.error());
  co_return open_tab(desktop, *target, true);
}

Status web_go(DesktopPtr desktop, std::string id, std::string input) {
  // The address is parsed before the tab is checked, so unusable input for a closed tab reports
  // the address error.
  BV_ASSIGN_OR_RETURN(const std::string target, address(input));
  BV_TRY(open_tab_view(*desktop, id));
  return desktop->load_url(id, target);
}

void web_close(DesktopPtr desktop, std::string id) { close_tab(*desktop, id); }

Status web_back(DesktopPtr desktop, std::string id) {
  BV_TRY(open_tab_view(*desktop, id));
  return desktop->evaluate_script(id, "history.back()");
}

Status web_forward(DesktopPtr desktop, std::string id) {
  BV_TRY(open_tab_view(*desktop, id));
  return desktop->evaluate_script(id, "history.forward()");
}

Status web_reload(DesktopPtr desktop, std::string id) {
  BV_TRY(open_tab_view(*desktop, id));
  return desktop->reload(id);
}

std::vector<WebTab> web_tabs() {
  return state::STATE().with([](const BrowserState& s) { return s.tabs; });
}

std::optional<std::string> web_active() {
  return state::STATE().with([](const BrowserState& s) { return s.front; });
}

void web_activate(DesktopPtr desktop, std::string id) {
  // apply() locks the same non-recursive mutex, so it must run after with() has returned.
  state::STATE().with([&](BrowserState& s) { s.front = std::move(id); });
  apply(*desktop);
}

Status web_open_outside(DesktopPtr desktop, std::string id) {
  if (!is_open(id)) return error(std::string(tab_closed_text));
  // The address tested and opened is the webview's own, not the one in the tab's record.
  const std::optional<platform::desktop::WebviewInfo> view = desktop->find_webview(id);
  if (!view) return error(std::string(tab_closed_text));
  if (!view->url.starts_with("http://") && !view->url.starts_with("https://")) {
    return error(std::string(not_a_web_page_text));
  }
  return platform::desktop::opener::open_url(view->url);
}

void web_layout(DesktopPtr desktop, double x, double y, double width, double height) {
  state::STATE().with([&](BrowserState& s) { s.layout = PageArea{x, y, width, height}; });
  apply(*desktop);
}

void web_set_visible(DesktopPtr desktop, bool visible) {
  state::STATE().with([visible](BrowserState& s) { s.visible = visible; });
  apply(*desktop);
}

}  // namespace lumivar::web
