// The loopback callback server of the browser sign-in: the back end's sign-in
// page sends the browser to 127.0.0.1:<port> with a one-time code and the state
// nonce, to which the page has appended how the user signed in (".web",
// ".google" or ".microsoft"). The server hands back the code, the method and the
// browser's connection, still unanswered, so the browser is redirected only
// once the code has been exchanged (auth/flows/browser.h).
//
// wait_for_browser_callback() blocks its thread for the whole wait (run it on
// the blocking pool) and owns the listener, which it closes on every way out.
// Connections are served one at a time under the same limits as wait_for_code()
// (auth/server.h): a deadline for each request head, caps on the request line
// and the header, the wait's own deadline and stop request checked while
// reading. While it waits:
//   state = nonce + ".web"/".google"/".microsoft" and a non-empty code
//                                     -> returned, connection held open
//   same state, no code, Google or Microsoft, an `error` parameter
//                                     -> 302 back to the sign-in page with
//                                        error=provider_cancelled ("access_denied")
//                                        or error=provider_failed; the wait goes on
//   anything else (site icon, another attempt's nonce, a bare nonce)
//                                     -> 404 "Not Found", empty body; the wait goes on
//   a head over a cap or its deadline -> closed unanswered; the wait goes on
// Failures: "auth_timeout" at the deadline or on a stop request, the system's
// error text when accepting fails. Neither the code nor the state is logged.
#pragma once
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "auth/server.h"
#include "core/result.h"

namespace auth::server {

// A successful callback: the code, how the user signed in, and the browser's
// connection, to be answered with send_redirect(connection->fd(), ...).
struct BrowserCallback {
  std::string code;
  BrowserMethod method = BrowserMethod::Web;
  std::unique_ptr<Connection> connection;
};

// The method named by `state` when it is exactly `nonce` + "." + "web",
// "google" or "microsoft"; nothing otherwise.
std::optional<BrowserMethod> browser_method_of(std::string_view state, std::string_view nonce);

// The page code for a provider's `error` parameter: "provider_cancelled" for
// "access_denied", else "provider_failed".
std::string_view provider_error_page_code(std::string_view provider_error);

Result<BrowserCallback> wait_for_browser_callback(Listener listener, std::string_view nonce,
                                                  std::string_view sign_in_page_url,
                                                  const WaitOptions& options = {});

}  // namespace auth::server
