// The signed-in user's language preferences and analytics configuration at the
// back end ("me" in the path: no user id is read). Requests follow the back-end
// client's convention (db/backend/backend.h), as the profile requests do
// (user.h): tagged token texts, net_error texts for send failures, "API error
// {status}: {body}" for refusals and "Failed to parse response: {}" for 2xx
// bodies that do not read. The analytics request differs: its send failure is
// not logged and a refusal reads "API error {status}" alone.
//
// Threads: any coroutine.
#pragma once
#include <boost/asio/awaitable.hpp>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "core/json.h"
#include "core/result.h"
#include "db/backend/backend.h"
#include "db/backend/types.h"

namespace db::backend::profile::language {

// The preference records are the back end's shared types.
using types::LanguageOption;
using types::UserLanguagePreferences;

// GET /api/users/me/preferences.
boost::asio::awaitable<Result<UserLanguagePreferences>> get_user_preferences(
    const BackendClient& client);
// PATCH /api/users/me/preferences with the given keys only.
boost::asio::awaitable<Result<UserLanguagePreferences>> update_user_preferences(
    const BackendClient& client, std::optional<std::string> transcription_language,
    std::optional<std::string> output_language);
// GET /api/users/me/analytics-config: the reply's JSON value.
boost::asio::awaitable<Result<nlohmann::json>> get_analytics_config(const BackendClient& client);

}  // namespace db::backend::profile::language
