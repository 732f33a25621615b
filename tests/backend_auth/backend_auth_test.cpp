#include "backend_auth/backend_auth.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

using backend_auth::AuthError;

TEST(auth_error, display_texts) {
  EXPECT_EQ(AuthError::not_logged_in().display(), "Not logged in");
  EXPECT_EQ(AuthError::unauthenticated("refresh expired").display(),
            "Unauthenticated: refresh expired");
  EXPECT_EQ(AuthError::unauthenticated("").display(), "Unauthenticated: ");
  EXPECT_EQ(AuthError::network("HTTP 500 Internal Server Error").display(),
            "Network: HTTP 500 Internal Server Error");
  EXPECT_EQ(AuthError::storage("keychain locked").display(), "Storage: keychain locked");
}

TEST(refresh_refusal_code, reads_the_code_of_a_refused_refresh) {
  struct Case {
    std::string name;
    std::optional<std::string> body;
    std::string code;
  };
  const Case cases[] = {
      {"code", R"({"code":"refresh_reused"})", "refresh_reused"},
      {"code among others", R"({"message":"m","code":"device_evicted"})", "device_evicted"},
      {"empty body", "", ""},
      {"unreadable body", std::nullopt, ""},
      {"null code", R"({"code":null})", ""},
      {"no code", R"({"error":"x"})", ""},
      {"code given twice", R"({"code":"a","code":"b"})", ""},
      {"code is a number", R"({"code":401})", ""},
      {"text after the object", R"({"code":"a"} x)", ""},
      {"not UTF-8", std::string("{\"code\":\"\xff\"}"), ""},
      {"plain text", "Unauthorized", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(backend_auth::refresh_refusal_code(c.body ? std::optional<std::string_view>(*c.body)
                                                        : std::nullopt),
              c.code);
  }
}

}  // namespace
