// Addresses that leave the interface for the user's own programs: the opener
// plugin's open_url command, and the links an app page tried to follow away from
// the app (a new window, or a navigation the webview refused). Both go through
// the opener's URL scope (web, mail and telephone addresses) and then to the
// system opener (xdg-open, started with an argument vector, never a shell);
// anything else stays where it is.
//
// Threads: main thread (the command is synchronous; refusals arrive there).
#pragma once
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "app_context/context.h"
#include "core/result.h"

namespace shell::external_links {

// plugin:opener|open_url (keys "url", "with"): the opener scope's refusal text
// ("url not allowed on the configured scope: <url>") or the opener's error.
// Opening with a chosen program ("with") is refused: only the user's default
// handler is used.
Status open_url(std::shared_ptr<app_context::Context> context, std::string url,
                std::optional<std::string> with);

// A navigation or new window an app page was refused: opened by the system when
// the opener scope admits it, otherwise only logged.
void open_refused_navigation(const app_context::Context& context, std::string_view webview_label,
                             std::string_view url);

}  // namespace shell::external_links
