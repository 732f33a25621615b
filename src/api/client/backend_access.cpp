#include "api/client/backend_access.h"

#include <memory>
#include <mutex>

#include "auth/session/current_user.h"
#include "backend_auth/access_token.h"
#include "core/blocking_pool.h"
#include "db/backend/backend.h"

namespace api::client::backend_access {
namespace {

std::mutex environment_mutex;
Environment current_environment;  // guarded by environment_mutex

Environment snapshot() {
  std::lock_guard lock(environment_mutex);
  return current_environment;
}

}  // namespace

void set_environment(Environment environment) {
  std::lock_guard lock(environment_mutex);
  current_environment = std::move(environment);
}

Result<std::string> base_url() {
  const Environment env = snapshot();
  if (env.base_url) return env.base_url();
  const Result<std::shared_ptr<const db::backend::BackendClient>>& client = db::backend::backend();
  if (!client.has_value()) return error(client.error());
  return (*client)->base_url();
}

boost::asio::awaitable<TokenResult> access_token() {
  const Environment env = snapshot();
  if (env.access_token) co_return co_await env.access_token();
  co_return co_await backend_auth::get_valid_access_token();
}

boost::asio::awaitable<Result<std::string>> signed_in_user_id() {
  const Environment env = snapshot();
  if (env.user_id) co_return env.user_id();
  auto read = [] { return auth::require_logged_in(); };
  Result<std::string> id = co_await core::async::run_blocking(read);
  co_return id;
}

}  // namespace api::client::backend_access
