// The IPC commands of the browser-based sign-ins and the Calendar grant. Each
// runs as an async task of the router; none takes an argument from the interface.
//
//   sign_in_with_google, sign_in_with_microsoft   the signed-in user's profile
//   sign_in_with_browser                          the signed-in user's profile
//   connect_google_calendar                       null
//
// Each logs "[auth] {command}: starting..." and returns the flow's result, or its
// error text unchanged (auth/flows/oauth.h, browser.h, google.h). After a
// successful sign-in, and only then, the meeting detector's queued start-capture
// request is cleared through the function installed with
// set_clear_start_capture_request(), so no capture starts for an earlier
// session when the main window opens.
//
// Threads: the commands are coroutines for any strand of the runtime; the
// installed function is called on that strand and must be safe from any thread.
#pragma once
#include <boost/asio/awaitable.hpp>
#include <functional>

#include "auth/user.h"
#include "core/result.h"

namespace auth::flows::commands {

// Installs the meeting detector's clear of its start-capture requests; an empty
// function (the default) does nothing. Any thread.
void set_clear_start_capture_request(std::function<void()> clear);

boost::asio::awaitable<Result<user::UserProfile>> sign_in_with_google();
boost::asio::awaitable<Result<user::UserProfile>> sign_in_with_microsoft();
boost::asio::awaitable<Result<user::UserProfile>> sign_in_with_browser();
boost::asio::awaitable<Status> connect_google_calendar();

}  // namespace auth::flows::commands
