// The profile commands of the interface: a new avatar picture, the avatar's
// removal and a new display name. Each sends one request to the back end
// (db/backend/profile/user.h), then changes the one field in the stored sign-in
// record through the token store's update() (so a token refresh saved at the
// same moment is kept) and emits `user:updated` with the profile built from the
// saved record; a failed emission is ignored. All answer null or an error text.
//
// Order of checks, the first failure ending the command: the stored user id
// (the store's text, or "User not logged in" for a record without one); the
// back-end client; the picture's form (upload only); the bearer token; the
// request; the local record (the store's text: the back end stays changed and
// nothing is emitted).
//
// Threads: asynchronous commands on the runtime; the token store is read and
// written on the blocking pool.
#pragma once
#include <boost/asio/awaitable.hpp>
#include <cstdint>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "core/result.h"
#include "db/backend/backend.h"
#include "db/backend/profile/language.h"

namespace platform::desktop {
class Desktop;
}

namespace api::profile {

using Backend = Result<std::shared_ptr<const db::backend::BackendClient>>;

boost::asio::awaitable<Status> update_user_avatar_image(
    std::shared_ptr<platform::desktop::Desktop> app, std::vector<std::uint8_t> image_bytes,
    std::string filename, std::string mime_type);
boost::asio::awaitable<Status> update_user_display_name(
    std::shared_ptr<platform::desktop::Desktop> app, std::string display_name);
boost::asio::awaitable<Status> remove_user_avatar(std::shared_ptr<platform::desktop::Desktop> app);

// The language preferences and the analytics configuration, passed through
// (db/backend/profile/language.h). Analytics stays off in this application: the
// configuration is only handed to the interface.
boost::asio::awaitable<Result<db::backend::profile::language::UserLanguagePreferences>>
get_user_preferences();
boost::asio::awaitable<Result<db::backend::profile::language::UserLanguagePreferences>>
update_user_preferences(std::optional<std::string> transcription_language,
                        std::optional<std::string> output_language);
boost::asio::awaitable<Result<nlohmann::json>> get_analytics_config();

// The same on a given back-end client (or its creation error).
boost::asio::awaitable<Status> update_user_avatar_image_with(
    Backend backend, std::shared_ptr<platform::desktop::Desktop> app,
    std::vector<std::uint8_t> image_bytes, std::string filename, std::string mime_type);
boost::asio::awaitable<Status> update_user_display_name_with(
    Backend backend, std::shared_ptr<platform::desktop::Desktop> app, std::string display_name);
boost::asio::awaitable<Status> remove_user_avatar_with(
    Backend backend, std::shared_ptr<platform::desktop::Desktop> app);

}  // namespace api::profile
