#include "auth/flows/commands.h"

#include <mutex>
#include <utility>

#include "auth/flows/browser.h"
#include "auth/flows/google.h"
#include "auth/flows/oauth.h"
#include "logging/logging.h"

namespace auth::flows::commands {
namespace {

std::mutex clear_mutex;
std::function<void()> installed_clear;  // guarded by clear_mutex

void clear_start_capture_request() {
  std::function<void()> clear;
  {
    std::lock_guard lock(clear_mutex);
    clear = installed_clear;
  }
  if (clear) clear();
}

boost::asio::awaitable<Result<user::UserProfile>> provider_sign_in(oauth::Provider provider) {
  logging::write("[auth] {}: starting...", provider == oauth::Provider::google
                                               ? "sign_in_with_google"
                                               : "sign_in_with_microsoft");
  Result<user::UserProfile> profile = co_await oauth::sign_in(provider);
  if (profile.has_value()) clear_start_capture_request();
  co_return profile;
}

}  // namespace

void set_clear_start_capture_request(std::function<void()> clear) {
  std::lock_guard lock(clear_mutex);
  installed_clear = std::move(clear);
}

boost::asio::awaitable<Result<user::UserProfile>> sign_in_with_google() {
  co_return co_await provider_sign_in(oauth::Provider::google);
}

boost::asio::awaitable<Result<user::UserProfile>> sign_in_with_microsoft() {
  co_return co_await provider_sign_in(oauth::Provider::microsoft);
}

boost::asio::awaitable<Result<user::UserProfile>> sign_in_with_browser() {
  logging::write("[auth] sign_in_with_browser: starting...");
  Result<user::UserProfile> profile = co_await browser::sign_in();
  if (profile.has_value()) clear_start_capture_request();
  co_return profile;
}

boost::asio::awaitable<Status> connect_google_calendar() {
  logging::write("[auth] connect_google_calendar: starting...");
  co_return co_await google::connect_calendar();
}

}  // namespace auth::flows::commands
