// Where the AI requests find the back end and the signed-in user: the back-end
// base URL (the process's back-end client's, or its creation error), the bearer
// token (backend_auth::get_valid_access_token) and the signed-in user's id
// (auth::require_logged_in, read on the blocking pool). Tests point these at a
// stand-in with set_environment(); every call copies the environment it starts
// with, so replacing it never disturbs requests in flight.
//
// Threads: any.
#pragma once
#include <boost/asio/awaitable.hpp>
#include <expected>
#include <functional>
#include <string>

#include "backend_auth/backend_auth.h"
#include "core/result.h"

namespace api::client::backend_access {

using TokenResult = std::expected<std::string, backend_auth::AuthError>;

struct Environment {
  // Unset: the process's back-end client.
  std::function<Result<std::string>()> base_url;
  // Unset: backend_auth::get_valid_access_token.
  std::function<boost::asio::awaitable<TokenResult>()> access_token;
  // Unset: auth::require_logged_in ("Unauthorized").
  std::function<Result<std::string>()> user_id;
};

void set_environment(Environment environment);

Result<std::string> base_url();
boost::asio::awaitable<TokenResult> access_token();
// Runs on the blocking pool; "Unauthorized" when nobody is signed in.
boost::asio::awaitable<Result<std::string>> signed_in_user_id();

}  // namespace api::client::backend_access
