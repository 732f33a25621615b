#include "db/backend/commands.h"

#include <utility>

namespace db::backend::commands {

boost::asio::awaitable<Result<CloudUserInfo>> get_cloud_user_info(std::string google_id) {
  Result<std::shared_ptr<const BackendClient>> client = backend();
  co_return co_await get_cloud_user_info_with(std::move(client), std::move(google_id));
}

boost::asio::awaitable<Result<CloudUserInfo>> get_cloud_user_info_with(
    Result<std::shared_ptr<const BackendClient>> backend, std::string google_id) {
  if (!backend.has_value()) co_return error(std::move(backend).error());
  Result<types::BackendUser> user =
      co_await (*backend)->get_user_by_google_id(std::move(google_id));
  if (!user.has_value()) co_return error(std::move(user).error());
  CloudUserInfo info;
  info.user.avatar_url = std::move(user->avatar_url);
  info.user.email = std::move(user->email);
  info.user.id = std::move(user->id);
  info.user.is_active = user->is_active;
  info.user.name = std::move(user->display_name);
  co_return info;
}

}  // namespace db::backend::commands
