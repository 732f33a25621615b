#include "updates/store.h"

#include <optional>

#include "core/url.h"
#include "core/utf8.h"
#include "platform/desktop/opener.h"

namespace updates::store {

std::string listing_url(std::string_view product_id) {
  return "ms-windows-store://pdp/?ProductId=" + core::url::encode_component(product_id);
}

Status open_listing(const core::env::Env& env) {
  const std::optional<std::string> value = env.get(product_id_variable);
  const std::string_view id = value.has_value() && core::utf8::is_valid(*value)
                                  ? core::utf8::trim_white_space(*value)
                                  : std::string_view();
  if (id.empty()) return error("MS_STORE_PRODUCT_ID is not set (.env or build env)");
  if (Status opened = platform::desktop::opener::open_url(listing_url(id)); !opened.has_value()) {
    return error("Failed to open Store listing: " + std::move(opened).error());
  }
  return {};
}

Status open_store_listing() { return open_listing(core::env::system_env()); }

boost::asio::awaitable<bool> check_store_update(ipc::CallingWindow /*caller*/) { co_return false; }

}  // namespace updates::store
