// What the token code needs from the back-end side, which links against this
// module and so cannot be called from it: where the back end is (the base URL of
// the process's back-end client), the clock that new expiry times count from,
// and the back-end bearer token a request for the signed-in user carries
// (backend_auth::get_valid_access_token, which refreshes it when needed).
//
// Start-up registers the real ones once (auth/session/install.h); tests register
// stand-ins. Until then the base URL fails "the back-end client is not
// installed", the clock is the system clock, and the bearer token fails "Not
// logged in", as for a user with no stored sign-in.
//
// Threads: the setters and getters may be called from any thread; each getter
// returns a copy, so a registration made later reaches only the calls made after
// it. The registered functions may be called from any thread or task.
#pragma once
#include <boost/asio/awaitable.hpp>
#include <functional>
#include <string>

#include "core/clock.h"
#include "core/result.h"

namespace auth::token::backend_link {

struct Environment {
  // The back-end client's base URL, or the text of the error its creation
  // failed with. Unset: "the back-end client is not installed".
  std::function<Result<std::string>()> base_url;
  // Unix time for validity and new expiry times. Must outlive its use.
  const core::clock::Clock* clock = &core::clock::system_clock();
};

// Replaces the environment (a null clock: the system clock); calls already
// running keep the one they started with.
void set_environment(Environment environment);
Environment environment();

// The bearer token, or the text of why there is none (AuthError's display text:
// "Not logged in", "Unauthenticated: {}", "Network: {}", "Storage: {}").
using BearerSource = std::function<boost::asio::awaitable<Result<std::string>>()>;
// Null restores the default ("Not logged in").
void set_bearer_source(BearerSource source);
boost::asio::awaitable<Result<std::string>> bearer_token();

}  // namespace auth::token::backend_link
