/*
 * Checks how the address the browser lands on after sign-in is chosen from two environment
 * variables, and what the server then adds to it. Each table row fills a fresh FakeEnv, so no row
 * sees another's variables. The first test compares the chosen address and the "[auth]" messages
 * logged during the call. The second passes the chosen address on to build_website_redirect_url
 * and compares the final result.
 */
#include "auth/flows/website_redirect.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "auth/server.h"
#include "auth/support/log_capture.h"
#include "core/env.h"

namespace {

// Expected when neither variable is set, and when a value is blank or refused. The first test also
// takes an expected value equal to this one as a hint that the row was refused.
constexpr std::string_view fallback = "https://brisvale.app/open-app";

TEST(post_auth_website_redirect, landing_url_from_the_environment) {
  struct Case {
    std::string name;
    // Unset and empty differ: with nullopt WEBSITE_URL decides, while "" leads to the fallback
    // even when a website is set, as the row "landing empty" shows.
    std::optional<std::string> landing;  // POST_AUTH_WEBSITE_REDIRECT_URL
    std::optional<std::string> website;  // WEBSITE_URL
    std::string expected;
  };
  const Case cases[] = {
      {"both unset", std::nullopt, std::nullopt, std::string(fallback)},
      {"website", std::nullopt, "https://site.test", "https://site.test/open-app"},
      {"website with a slash", std::nullopt, "https://site.test/", "https://site.test/open-app"},
      {"website with two slashes", std::nullopt, "https://site.test//",
       "https://site.test/open-app"},
      {"website with a path", std::nullopt, "https://site.test/en/",
       "https://site.test/en/open-app"},
      {"website empty", std::nullopt, "", std::string(fallback)},
      {"website white space", std::nullopt, " \t ", std::string(fallback)},
      {"website with spaces around", std::nullopt, "  https://site.test",
       "https://site.test/open-app"},
      {"local website with a port", std::nullopt, "http://localhost:3000/",
       "http://localhost:3000/open-app"},
      {"plain http website", std::nullopt, "http://site.test", std::string(fallback)},
      {"landing as given", "https://land.test/x?y=1", std::nullopt, "https://land.test/x?y=1"},
      {"landing before website", "https://land.test/a", "https://site.test", "https://land.test/a"},
      {"landing trimmed", " \n https://land.test/a \t", std::nullopt, "https://land.test/a"},
      {"landing empty", "", "https://site.test", std::string(fallback)},
      {"landing white space", "   ", "https://site.test", std::string(fallback)},
      {"landing not UTF-8 counts as unset", "https://land.test/\xFF", "https://site.test",
       "https://site.test/open-app"},
      {"localhost with a port", "http://localhost:3000/done", std::nullopt,
       "http://localhost:3000/done"},
      {"localhost in capitals", "http://LOCALHOST:3000", std::nullopt, "http://LOCALHOST:3000"},
      {"loopback address", "http://127.0.0.1:8080/x", std::nullopt, "http://127.0.0.1:8080/x"},
      {"loopback without a path", "http://127.0.0.1", std::nullopt, "http://127.0.0.1"},
      {"https with a port", "https://land.test:8443/a", std::nullopt, "https://land.test:8443/a"},
      {"plain http elsewhere", "http://land.test/a", std::nullopt, std::string(fallback)},
      {"localhost as a name prefix", "http://localhost.evil.example/", std::nullopt,
       std::string(fallback)},
      {"loopback as a name prefix", "http://127.0.0.1.evil.example/", std::nullopt,
       std::string(fallback)},
      {"localhost as user information", "http://localhost@evil.example/", std::nullopt,
       std::string(fallback)},
      {"user information on https", "https://a:b@land.test/", std::nullopt, std::string(fallback)},
      {"other loopback address", "http://127.0.0.2/", std::nullopt, std::string(fallback)},
      {"port not a number", "http://localhost:x/", std::nullopt, std::string(fallback)},
      {"port out of range", "http://localhost:65536/", std::nullopt, std::string(fallback)},
      {"colon without a port", "http://localhost:/", std::nullopt, std::string(fallback)},
      {"no host", "https:///path", std::nullopt, std::string(fallback)},
      {"scheme only", "https://", std::nullopt, std::string(fallback)},
      {"scheme in capitals", "HTTPS://land.test/", std::nullopt, std::string(fallback)},
      {"other scheme", "brisvale://auth-complete", std::nullopt, std::string(fallback)},
      {"CR LF inside", "https://land.test/a\r\nSet-Cookie: x=1", std::nullopt,
       std::string(fallback)},
      {"LF inside", "https://land.test/a\nb", std::nullopt, std::string(fallback)},
      {"space inside", "https://land.test/a b", std::nullopt, std::string(fallback)},
      {"control character inside", "https://land.test/\x01", std::nullopt, std::string(fallback)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    core::env::FakeEnv env;
    // Set only when the row has a value, so that "" reaches the code as a variable that is present
    // but empty.
    if (c.landing) env.set("POST_AUTH_WEBSITE_REDIRECT_URL", *c.landing);
    if (c.website) env.set("WEBSITE_URL", *c.website);
    // Taken anew for each row, so that a refusal logged by an earlier row is not counted again.
    const std::size_t from = log_test::mark();
    EXPECT_EQ(auth::flows::oauth::get_post_auth_website_redirect_url(env), c.expected);
    // Only a refused value is logged; an empty one falls back silently.
    const bool refused = c.expected == fallback && c.name.find("empty") == std::string::npos &&
                         c.name.find("white space") == std::string::npos && c.name != "both unset";
    // The whole list is compared, so a missing, repeated or additional "[auth]" message fails the
    // row. Since a refusal is told from the row's name, a new row that falls back silently needs
    // "empty" or "white space" in its name. The row with invalid UTF-8 expects the website's
    // address, hence no message.
    EXPECT_EQ(log_test::messages_since(from, "[auth]"),
              refused ? std::vector<std::string>{"[auth] Invalid post-auth website redirect (must "
                                                 "be https:// or local http://localhost), falling "
                                                 "back to default"}
                      : std::vector<std::string>{});
  }
}

TEST(post_auth_website_redirect, final_browser_url) {
  struct Case {
    std::optional<std::string> landing;
    std::string expected;
  };
  // The first address has no query, so "?" starts one; the second already holds "lang=en", so "&"
  // continues it. The colon and slashes of the app address are percent-encoded to keep it a single
  // parameter value.
  const Case cases[] = {
      {std::nullopt,
       "https://brisvale.app/open-app?open=brisvale%3A%2F%2Fauth-complete&source=oauth"},
      {"https://land.test/a?lang=en",
       "https://land.test/a?lang=en&open=brisvale%3A%2F%2Fauth-complete&source=oauth"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected);
    core::env::FakeEnv env;
    if (c.landing) env.set("POST_AUTH_WEBSITE_REDIRECT_URL", *c.landing);
    EXPECT_EQ(auth::server::build_website_redirect_url(
                  auth::flows::oauth::get_post_auth_website_redirect_url(env)),
              c.expected);
  }
}

}  // namespace
