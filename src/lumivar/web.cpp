/*
 * Wraps the application's invoke handler so that calls from in-app browser pages are answered with
 * a rejection before they reach it.
 */
#include "lumivar/web.h"

#include <memory>
#include <string>
#include <utility>

namespace lumivar::web {

bool is_browser_page(std::string_view webview_label, std::string_view window_label) {
  return webview_label.starts_with(browser_label_prefix) ||
         window_label.starts_with(browser_label_prefix);
}

platform::desktop::InvokeHandler deny_browser_pages(platform::desktop::InvokeHandler inner) {
  return [inner = std::move(inner)](platform::desktop::Invocation&& call,
                                    std::shared_ptr<platform::desktop::Reply> reply) -> bool {
    if (is_browser_page(call.webview_label, call.window_label)) {
      reply->reject(std::string(not_allowed_text));
      // True means the call was dealt with: the rejection is already its answer, so `inner` must
      // not see it.
      return true;
    }
    return inner(std::move(call), std::move(reply));
  };
}

}  // namespace lumivar::web
