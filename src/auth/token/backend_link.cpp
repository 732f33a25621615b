#include "auth/token/backend_link.h"

#include <mutex>
#include <utility>

namespace auth::token::backend_link {
namespace {

std::mutex mutex;
Environment installed_environment;  // guarded by mutex
BearerSource installed_bearer;      // guarded by mutex; empty: not logged in

BearerSource current_bearer_source() {
  std::lock_guard lock(mutex);
  return installed_bearer;
}

}  // namespace

void set_environment(Environment environment) {
  if (environment.clock == nullptr) environment.clock = &core::clock::system_clock();
  std::lock_guard lock(mutex);
  installed_environment = std::move(environment);
}

Environment environment() {
  std::lock_guard lock(mutex);
  Environment copy = installed_environment;
  if (!copy.base_url) {
    copy.base_url = []() -> Result<std::string> {
      return error("the back-end client is not installed");
    };
  }
  return copy;
}

void set_bearer_source(BearerSource source) {
  std::lock_guard lock(mutex);
  installed_bearer = std::move(source);
}

boost::asio::awaitable<Result<std::string>> bearer_token() {
  const BearerSource source = current_bearer_source();
  if (!source) co_return error("Not logged in");
  co_return co_await source();
}

}  // namespace auth::token::backend_link
