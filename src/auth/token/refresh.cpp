/*
 * Sorts refused Google refreshes into those that need a new connection, told by the error code
 * alone, and the rest, which keep status and body.
 */
#include "auth/token/refresh.h"

#include "core/http_client.h"
#include "core/utf8.h"
#include "logging/logging.h"

namespace auth::token::refresh {

std::string google_refresh_failure(int status, std::string_view body) {
  // Made valid UTF-8 first, because the same text is parsed and may end up in the error message.
  const std::string text = core::utf8::to_valid(body);
  const Result<ErrBody> record = core::json::read_text<ErrBody>(text);
  if (record.has_value() && record->code.has_value() &&
      (*record->code == "google_refresh_revoked" || *record->code == "no_google_refresh_token")) {
    logging::write("[auth::token] Google refresh requires re-login: {} ({})", *record->code,
                   record->message.value_or(std::string()));
    return std::string(relogin_required_text);
  }
  return "Token refresh failed (" + core::http_client::status_text(status) + "): " + text;
}

}  // namespace auth::token::refresh
