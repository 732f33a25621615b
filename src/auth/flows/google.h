// Connecting the signed-in user's Google Calendar: the back end hands out a
// Google consent URL for the Calendar scope (with the back-end bearer token),
// the user grants it in the default browser, the code comes back on the
// loopback port, and the back end turns it into a Google access token with that
// scope, which replaces the Google token of the stored sign-in record
// (auth/token/connect_calendar.h).
//
// One attempt (do_connect_calendar):
//   PKCE pair -> loopback listener bound -> state nonce -> back-end access token
//   ("Sign in first before connecting Calendar: {}" without one; no browser opens)
//   -> GET {base}/api/auth/google/calendar/consent-url?port&state&code_challenge
//   -> consent page in the browser, loopback wait (auth/flows/oauth.h)
//   -> the connect call and the record's update.
// connect_calendar() runs it under the 310 s limit of run_timed_auth_flow().
//
// Threads and failures as in auth/flows/oauth.h; the texts are those of the
// failing step.
#pragma once
#include <boost/asio/awaitable.hpp>
#include <stop_token>

#include "core/result.h"

namespace auth::flows::google {

boost::asio::awaitable<Status> connect_calendar();
boost::asio::awaitable<Status> do_connect_calendar(std::stop_token stop);

}  // namespace auth::flows::google
