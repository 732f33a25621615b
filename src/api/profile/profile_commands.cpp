#include "api/profile/profile_commands.h"

#include <functional>
#include <utility>

#include "auth/session/current_user.h"
#include "auth/token/storage.h"
#include "auth/user.h"
#include "core/blocking_pool.h"
#include "core/json.h"
#include "db/backend/profile/user.h"
#include "platform/desktop/desktop.h"

namespace api::profile {
namespace {

namespace user = db::backend::profile::user;

boost::asio::awaitable<Result<std::string>> stored_user_id() {
  auto read = [] { return auth::get_current_user_id(); };
  Result<std::optional<std::string>> id = co_await core::async::run_blocking(std::move(read));
  if (!id.has_value()) co_return error(std::move(id).error());
  if (!id->has_value()) co_return error("User not logged in");
  co_return std::move(**id);
}

// Changes one field of the stored record and announces the saved profile.
boost::asio::awaitable<Status> store_and_announce(
    platform::desktop::Desktop& app, std::function<void(auth::token::Tokens&)> change) {
  auto update = [change = std::move(change)] { return auth::token::storage::update(change); };
  // Named above: a capturing lambda must not be a temporary beside co_await.
  Result<auth::token::Tokens> saved = co_await core::async::run_blocking(std::move(update));
  if (!saved.has_value()) co_return error(std::move(saved).error());
  const auth::user::UserProfile profile = auth::user::UserProfile::from_tokens(*saved);
  (void)app.emit(auth::user_updated_event, core::json::write(profile));
  co_return Status{};
}

}  // namespace

boost::asio::awaitable<Status> update_user_avatar_image_with(
    Backend backend, std::shared_ptr<platform::desktop::Desktop> app,
    std::vector<std::uint8_t> image_bytes, std::string filename, std::string mime_type) {
  Result<std::string> id = co_await stored_user_id();
  if (!id.has_value()) co_return error(std::move(id).error());
  if (!backend.has_value()) co_return error(std::move(backend).error());
  Result<user::AvatarForm> form = user::avatar_form(image_bytes, filename, mime_type);
  if (!form.has_value()) co_return error(std::move(form).error());
  Result<std::string> url = co_await user::update_user_avatar(**backend, *id, std::move(*form));
  if (!url.has_value()) co_return error(std::move(url).error());
  std::function<void(auth::token::Tokens&)> change = [url = *url](auth::token::Tokens& tokens) {
    tokens.avatar_url = url;
  };
  co_return co_await store_and_announce(*app, std::move(change));
}

boost::asio::awaitable<Status> update_user_display_name_with(
    Backend backend, std::shared_ptr<platform::desktop::Desktop> app, std::string display_name) {
  Result<std::string> id = co_await stored_user_id();
  if (!id.has_value()) co_return error(std::move(id).error());
  if (!backend.has_value()) co_return error(std::move(backend).error());
  Result<db::backend::types::BackendUser> changed =
      co_await user::update_user_name(**backend, *id, display_name);
  if (!changed.has_value()) co_return error(std::move(changed).error());
  std::function<void(auth::token::Tokens&)> change =
      [name = display_name](auth::token::Tokens& tokens) { tokens.name = name; };
  co_return co_await store_and_announce(*app, std::move(change));
}

boost::asio::awaitable<Status> remove_user_avatar_with(
    Backend backend, std::shared_ptr<platform::desktop::Desktop> app) {
  Result<std::string> id = co_await stored_user_id();
  if (!id.has_value()) co_return error(std::move(id).error());
  if (!backend.has_value()) co_return error(std::move(backend).error());
  Result<db::backend::types::BackendUser> changed =
      co_await user::remove_user_avatar(**backend, *id);
  if (!changed.has_value()) co_return error(std::move(changed).error());
  std::function<void(auth::token::Tokens&)> change = [](auth::token::Tokens& tokens) {
    tokens.avatar_url.clear();
  };
  co_return co_await store_and_announce(*app, std::move(change));
}

boost::asio::awaitable<Status> update_user_avatar_image(
    std::shared_ptr<platform::desktop::Desktop> app, std::vector<std::uint8_t> image_bytes,
    std::string filename, std::string mime_type) {
  Backend backend = db::backend::backend();
  co_return co_await update_user_avatar_image_with(std::move(backend), std::move(app),
                                                   std::move(image_bytes), std::move(filename),
                                                   std::move(mime_type));
}

boost::asio::awaitable<Status> update_user_display_name(
    std::shared_ptr<platform::desktop::Desktop> app, std::string display_name) {
  Backend backend = db::backend::backend();
  co_return co_await update_user_display_name_with(std::move(backend), std::move(app),
                                                   std::move(display_name));
}

boost::asio::awaitable<Status> remove_user_avatar(std::shared_ptr<platform::desktop::Desktop> app) {
  Backend backend = db::backend::backend();
  co_return co_await remove_user_avatar_with(std::move(backend), std::move(app));
}

boost::asio::awaitable<Result<db::backend::profile::language::UserLanguagePreferences>>
get_user_preferences() {
  const Backend& backend = db::backend::backend();
  if (!backend.has_value()) co_return error(backend.error());
  co_return co_await db::backend::profile::language::get_user_preferences(**backend);
}

boost::asio::awaitable<Result<db::backend::profile::language::UserLanguagePreferences>>
update_user_preferences(std::optional<std::string> transcription_language,
                        std::optional<std::string> output_language) {
  const Backend& backend = db::backend::backend();
  if (!backend.has_value()) co_return error(backend.error());
  co_return co_await db::backend::profile::language::update_user_preferences(
      **backend, std::move(transcription_language), std::move(output_language));
}

boost::asio::awaitable<Result<nlohmann::json>> get_analytics_config() {
  const Backend& backend = db::backend::backend();
  if (!backend.has_value()) co_return error(backend.error());
  co_return co_await db::backend::profile::language::get_analytics_config(**backend);
}

}  // namespace api::profile
