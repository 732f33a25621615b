// The content security policy: the configured directives, the served policy of
// each document with the script digests of the built files, and the rendering.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "app_context/bundle.h"
#include "app_context/context.h"
#include "app_context/detail/security.h"
#include "support/files.h"

namespace {

namespace fs = std::filesystem;
using app_context::Policy;
using app_context::SecurityConfig;
using test_support::command_output;

// Parses header text into directive -> sources, failing on a malformed or
// repeated directive. The order of directives in the text carries no meaning.
std::map<std::string, std::string> parse(const std::string& text) {
  std::map<std::string, std::string> out;
  std::size_t at = 0;
  while (at <= text.size()) {
    const std::size_t end = std::min(text.find("; ", at), text.size());
    const std::string part = text.substr(at, end - at);
    const std::size_t space = part.find(' ');
    EXPECT_NE(space, std::string::npos) << part;
    EXPECT_TRUE(out.emplace(part.substr(0, space), part.substr(space + 1)).second) << part;
    at = end + 2;
  }
  return out;
}

const std::map<std::string, std::string> configured = {
    {"base-uri", "'self'"},
    {"connect-src",
     "'self' ipc: http://ipc.localhost https: wss: http://localhost:* ws://localhost:* "
     "http://127.0.0.1:* ws://127.0.0.1:*"},
    {"default-src", "'self'"},
    {"font-src", "'self' data:"},
    {"form-action", "'self'"},
    {"img-src", "'self' data: blob: https:"},
    {"media-src",
     "'self' data: blob: http://lumivar-media.localhost lumivar-media: http://127.0.0.1:*"},
    {"object-src", "'none'"},
    {"script-src", "'self'"},
    {"style-src", "'self' 'unsafe-inline'"},
    {"worker-src", "'self' blob:"},
};

TEST(Csp, the_configured_policy) {
  const app_context::Context context = app_context::generate();
  const SecurityConfig& security = context.security();
  const std::map<std::string, std::string> policy(security.csp.begin(), security.csp.end());
  EXPECT_EQ(policy, configured);
  EXPECT_EQ(security.csp_serving_exclusions, std::vector<std::string>{"style-src"});
}

TEST(Csp, served_documents_append_the_digests_of_the_built_scripts) {
  const fs::path dist = BRISVALE_UI_DIST;
  std::string digests;
  for (const auto& entry : fs::recursive_directory_iterator(dist)) {
    const std::string name = entry.path().string();
    if (!entry.is_regular_file() || !(name.ends_with(".js") || name.ends_with(".mjs"))) continue;
    digests += " 'sha256-" +
               command_output("openssl dgst -sha256 -binary '" + name + "' | base64 -w0") + "'";
  }
  ASSERT_FALSE(digests.empty());

  const app_context::Context context = app_context::generate();
  for (const app_context::StoredFile& file : app_context::stored_files()) {
    if (!file.path.ends_with(".html")) continue;
    SCOPED_TRACE(std::string(file.path));
    auto expected = configured;
    expected["script-src"] += digests;
    // The file digests come in path order; compare as sets of sources as well as
    // the leading 'self', so the test does not depend on directory order.
    const auto served = parse(context.document_policy(file.path));
    ASSERT_EQ(served.size(), expected.size());
    for (const auto& [directive, sources] : expected) {
      if (directive != "script-src") {
        EXPECT_EQ(served.at(directive), sources) << directive;
        continue;
      }
      const std::string& got = served.at(directive);
      EXPECT_TRUE(got.starts_with("'self' ")) << got;
      auto words = [](const std::string& text) {
        std::istringstream in(text);
        std::multiset<std::string> out;
        for (std::string w; in >> w;) out.insert(w);
        return out;
      };
      EXPECT_EQ(words(got), words(sources));
    }
    // The header that serving adds is this same text.
    const auto asset = context.asset_source()(file.path.substr(1));
    ASSERT_TRUE(asset.has_value());
    ASSERT_EQ(asset->headers.size(), 1u);
    EXPECT_EQ(asset->headers[0].first, "Content-Security-Policy");
    EXPECT_EQ(asset->headers[0].second, context.document_policy(file.path));
  }
}

TEST(Csp, document_policy_extends_only_what_is_not_excluded) {
  SecurityConfig security;
  security.csp = {
      {"default-src", "'self'"}, {"script-src", "'self'"}, {"style-src", "'self' 'unsafe-inline'"}};
  security.csp_serving_exclusions = {"style-src"};
  const std::vector<std::string_view> two = {"'sha256-A='", "'sha256-B='"};
  const struct {
    const char* name;
    SecurityConfig security;
    std::vector<std::string_view> digests;
    const char* expected;
  } cases[] = {
      {"digests follow 'self' in order", security, two,
       "default-src 'self'; script-src 'self' 'sha256-A=' 'sha256-B='; "
       "style-src 'self' 'unsafe-inline'"},
      {"no digests leave the policy as configured",
       security,
       {},
       "default-src 'self'; script-src 'self'; style-src 'self' 'unsafe-inline'"},
      {"an absent script-src is created",
       SecurityConfig{.csp = {{"default-src", "'self'"}}, .csp_serving_exclusions = {}}, two,
       "default-src 'self'; script-src 'sha256-A=' 'sha256-B='"},
      {"an excluded script-src is left alone",
       SecurityConfig{.csp = {{"script-src", "'self'"}}, .csp_serving_exclusions = {"script-src"}},
       two, "script-src 'self'"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(app_context::detail::document_policy(c.security, c.digests), c.expected) << c.name;
}

TEST(Csp, render_joins_directives_with_semicolons) {
  EXPECT_EQ(app_context::detail::render(Policy{}), "");
  EXPECT_EQ(app_context::detail::render(Policy{{"object-src", "'none'"}}), "object-src 'none'");
  EXPECT_EQ(app_context::detail::render(Policy{{"a", "x y"}, {"b", "z"}}), "a x y; b z");
}

}  // namespace
