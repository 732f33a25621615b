#include "shell/external_links.h"

#include "logging/logging.h"
#include "platform/desktop/opener.h"

namespace shell::external_links {
namespace {

// The opener plugin's grant: no command scope, so its global scope decides.
const app_context::Grant opener_grant{.plugin = "opener", .scope = std::nullopt};

}  // namespace

Status open_url(std::shared_ptr<app_context::Context> context, std::string url,
                std::optional<std::string> with) {
  if (with.has_value()) return error("opening with a chosen program is not supported");
  BV_TRY(context->check_url(opener_grant, url));
  return platform::desktop::opener::open_url(url);
}

void open_refused_navigation(const app_context::Context& context, std::string_view webview_label,
                             std::string_view url) {
  if (!context.check_url(opener_grant, url).has_value()) return;
  if (Status opened = platform::desktop::opener::open_url(url); !opened.has_value()) {
    logging::write("[shell] link from {} not opened: {}", webview_label, opened.error());
  }
}

}  // namespace shell::external_links
