/*
 * Checks how google_refresh_failure words a refused refresh: either the fixed text
 * google_relogin_required or a message with the status and the raw body. The fixed text needs one
 * of two exact codes in a well-formed body. A code in other letter case, a number, a missing code
 * or a repeated key gives the message.
 */
#include "auth/token/refresh.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(google_refresh_failure, withdrawn_access_needs_a_new_connection) {
  struct Case {
    int status;
    std::string body;
    std::string text;
  };
  // Extra keys and a null message do not hide a known code. Status 599 has no standard name, so a
  // placeholder fills its place, and the empty body leaves the text ending in ": ".
  const Case cases[] = {
      {401, R"({"code":"google_refresh_revoked","message":"Token revoked"})",
       "google_relogin_required"},
      {400, R"({"code":"no_google_refresh_token"})", "google_relogin_required"},
      {400, R"({"message":null,"code":"no_google_refresh_token","extra":[1]})",
       "google_relogin_required"},
      {401, R"({"code":"Google_Refresh_Revoked"})",
       R"(Token refresh failed (401 Unauthorized): {"code":"Google_Refresh_Revoked"})"},
      {502, R"({"code":"upstream"})",
       R"(Token refresh failed (502 Bad Gateway): {"code":"upstream"})"},
      {500, R"({"message":"no code"})",
       R"(Token refresh failed (500 Internal Server Error): {"message":"no code"})"},
      {401, R"({"code":"google_refresh_revoked","code":"google_refresh_revoked"})",
       R"(Token refresh failed (401 Unauthorized): {"code":"google_refresh_revoked","code":"google_refresh_revoked"})"},
      {401, R"({"code":7})", R"(Token refresh failed (401 Unauthorized): {"code":7})"},
      {503, "Service Unavailable",
       "Token refresh failed (503 Service Unavailable): Service Unavailable"},
      {599, "", "Token refresh failed (599 <unknown status code>): "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    EXPECT_EQ(auth::token::refresh::google_refresh_failure(c.status, c.body), c.text);
  }
}

}  // namespace
