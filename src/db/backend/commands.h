// The back-end user commands of the interface. get_cloud_user_info looks a user
// up by Google account id and answers {"user": {avatar_url, email, id,
// is_active, name}} (keys in that order; avatar_url null when there is none).
//
// Runs as a task on the async runtime (an async row of the command table); the
// error texts are those of the back-end client (db/backend/backend.h), unchanged.
#pragma once
#include <boost/asio/awaitable.hpp>
#include <memory>
#include <optional>
#include <string>

#include "core/json.h"
#include "core/result.h"
#include "db/backend/backend.h"

namespace db::backend::commands {

struct CloudUser {
  std::optional<std::string> avatar_url;
  std::string email;
  std::string id;
  bool is_active = false;
  std::string name;
  bool operator==(const CloudUser&) const = default;
};
constexpr auto json_record(core::json::Tag<CloudUser>) {
  using core::json::field;
  return core::json::record<CloudUser>(
      "CloudUser", field<&CloudUser::avatar_url>("avatar_url"), field<&CloudUser::email>("email"),
      field<&CloudUser::id>("id"), field<&CloudUser::is_active>("is_active"),
      field<&CloudUser::name>("name"));
}

struct CloudUserInfo {
  CloudUser user;
  bool operator==(const CloudUserInfo&) const = default;
};
constexpr auto json_record(core::json::Tag<CloudUserInfo>) {
  return core::json::record<CloudUserInfo>("CloudUserInfo",
                                           core::json::field<&CloudUserInfo::user>("user"));
}

// The command (argument googleId), on the process's back-end client.
boost::asio::awaitable<Result<CloudUserInfo>> get_cloud_user_info(std::string google_id);

// The same on a given client (or its creation error).
boost::asio::awaitable<Result<CloudUserInfo>> get_cloud_user_info_with(
    Result<std::shared_ptr<const BackendClient>> backend, std::string google_id);

}  // namespace db::backend::commands
