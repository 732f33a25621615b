// The update policy's pure parts: which platform, version and base URL a check
// names, and how the back end's answer is read and handed on.
#include "updates/policy.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

using updates::policy::UpdatePolicy;

// An empty optional with its type already fixed, for use in the tables of cases below.
std::optional<std::string> none() { return std::nullopt; }

TEST(update_policy, chooses_the_override_then_the_environment_then_the_default) {
  struct Case {
    const char* name;
    std::optional<std::string> override_value;
    std::optional<std::string> variable;  // none: unset
    std::string chosen;
  };
  // A value that is blank after trimming counts as not given, and the next source is tried: "   "
  // with the variable " \n " falls through twice and ends at "darwin". The Unicode spaces take two
  // and three bytes in UTF-8, so trimming single ASCII characters would leave them in place. The
  // byte 0xFF cannot occur in UTF-8, which makes that variable unreadable as text.
  const Case cases[] = {
      {"nothing set", none(), none(), "darwin"},
      {"the override, trimmed", "  linux\t", "freebsd", "linux"},
      {"an override of spaces falls through", "   ", "freebsd", "freebsd"},
      {"an empty override falls through", "", " freebsd ", "freebsd"},
      {"a blank variable falls through", "   ", " \n ", "darwin"},
      {"Unicode white space is trimmed too", "\u00a0linux\u2003", none(), "linux"},
      {"a variable that is not UTF-8 counts as unset", none(), "free\xff", "darwin"},
      {"inner spaces stay", "my os", none(), "my os"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    core::env::FakeEnv env;
    // Set only when the case has a value, so that an unset variable and one set to blanks stay two
    // different cases.
    if (c.variable) env.set("UPDATE_POLICY_PLATFORM", *c.variable);
    EXPECT_EQ(updates::policy::choose(c.override_value, env, "UPDATE_POLICY_PLATFORM", "darwin"),
              c.chosen);
  }
}

TEST(update_policy, the_url_names_base_platform_architecture_and_version) {
  struct Case {
    const char* name;
    bool dev_build;
    core::env::FakeEnv env;
    std::optional<std::string> platform;
    std::optional<std::string> version;
    std::string url;
  };
  // The base used whenever BACKEND_URL is absent or the build is not a development build, up to
  // and including the question mark.
  const std::string builtin = "https://api.brisvale.app/updates/policy?";
  Case cases[] = {
      {"nothing set",
       false,
       {},
       none(),
       none(),
       builtin + "platform=darwin&arch=x86_64&currentVersion=1.1.76"},
      {"the variables count in a release build",
       false,
       {{"UPDATE_POLICY_PLATFORM", "linux"}, {"UPDATE_POLICY_VERSION", " 1.0.0 "}},
       none(),
       none(),
       builtin + "platform=linux&arch=x86_64&currentVersion=1.0.0"},
      {"BACKEND_URL does not",
       false,
       {{"BACKEND_URL", "http://127.0.0.1:9"}},
       none(),
       none(),
       builtin + "platform=darwin&arch=x86_64&currentVersion=1.1.76"},
      {"a development build honours BACKEND_URL, without its trailing slashes",
       true,
       {{"BACKEND_URL", "http://127.0.0.1:9//"}},
       none(),
       none(),
       "http://127.0.0.1:9/updates/policy?platform=darwin&arch=x86_64&currentVersion=1.1.76"},
      {"BACKEND_URL is not trimmed",
       true,
       {{"BACKEND_URL", " http://h "}},
       none(),
       none(),
       " http://h /updates/policy?platform=darwin&arch=x86_64&currentVersion=1.1.76"},
      {"overrides win over the variables",
       false,
       {{"UPDATE_POLICY_PLATFORM", "linux"}, {"UPDATE_POLICY_VERSION", "1.0.0"}},
       " win ",
       "2.0.0",
       builtin + "platform=win&arch=x86_64&currentVersion=2.0.0"},
      {"values are inserted unencoded",
       false,
       {},
       "a&b",
       "1.0 beta",
       builtin + "platform=a&b&arch=x86_64&currentVersion=1.0 beta"},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    // app_version is the last resort for currentVersion, which is where 1.1.76 comes from in the
    // cases with neither override nor variable. The environment is passed by pointer and belongs
    // to the case.
    const updates::policy::Setup setup{
        .env = &c.env, .dev_build = c.dev_build, .app_version = "1.1.76"};
    EXPECT_EQ(updates::policy::policy_url(setup, c.platform, c.version), c.url);
  }
}

TEST(update_policy, reads_the_back_ends_answer_strictly) {
  // The four members an answer must have, without braces, so that a case can close the object at
  // once or append more members that begin with a comma.
  const std::string required =
      R"("updateAvailable":true,"mandatory":false,"silent":false,"currentVersion":"1.1.76")";
  struct Case {
    const char* name;
    std::string body;
    std::optional<UpdatePolicy> policy;  // none: fails
    std::string failure;                 // part of the error text
  };
  // Absent and null are not the same for every key. latestVersion, downloadUrl and
  // reloginRequiredVersion may be either, and both read as no value. notes may be absent, which
  // gives an empty text, but null is an error. A repeated key is refused instead of the last one
  // winning, while unknown keys pass, even with nested values, so the back end can add keys
  // without breaking this reader.
  const Case cases[] = {
      {"every key",
       R"({"updateAvailable":true,"latestVersion":"1.2.0","mandatory":true,"silent":false,)"
       R"("notes":"Faster.","currentVersion":"1.1.76","downloadUrl":"https://x.test/d",)"
       R"("reloginRequiredVersion":"1.2.0"})",
       UpdatePolicy{true, "1.2.0", true, false, "Faster.", "1.1.76", "https://x.test/d", "1.2.0"},
       ""},
      {"only the required keys", "{" + required + "}",
       UpdatePolicy{true, std::nullopt, false, false, "", "1.1.76", std::nullopt, std::nullopt},
       ""},
      {"optional keys given as null",
       "{" + required +
           R"(,"latestVersion":null,"downloadUrl":null,"reloginRequiredVersion":null})",
       UpdatePolicy{true, std::nullopt, false, false, "", "1.1.76", std::nullopt, std::nullopt},
       ""},
      {"unknown keys are ignored", "{" + required + R"(,"channel":"beta","rollout":{"p":5}})",
       UpdatePolicy{true, std::nullopt, false, false, "", "1.1.76", std::nullopt, std::nullopt},
       ""},
      {"silent missing", R"({"updateAvailable":true,"mandatory":false,"currentVersion":"1.1.76"})",
       std::nullopt, "missing field `silent`"},
      {"currentVersion missing", R"({"updateAvailable":true,"mandatory":false,"silent":false})",
       std::nullopt, "missing field `currentVersion`"},
      {"notes null", "{" + required + R"(,"notes":null})", std::nullopt,
       "invalid type: null, expected a string"},
      {"a key given twice", "{" + required + R"(,"silent":true})", std::nullopt,
       "duplicate field `silent`"},
      {"a wrong type",
       R"({"updateAvailable":"yes","mandatory":false,"silent":false,)"
       R"("currentVersion":"1.1.76"})",
       std::nullopt, "invalid type: string \"yes\", expected a boolean"},
      {"an empty body", "", std::nullopt, "EOF while parsing"},
      {"not an object", "[]", std::nullopt, "invalid type: sequence"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Result<UpdatePolicy> got = updates::policy::decode(c.body);
    // Must stay an ASSERT: once both sides agree, the branches below can read the value or the
    // error without checking again. The message asks for the error only when there is one.
    ASSERT_EQ(got.has_value(), c.policy.has_value()) << (got ? "" : got.error());
    if (c.policy) {
      EXPECT_EQ(*got, *c.policy);
    } else {
      // Only a part is compared, as the full text may also say where in the body the reading
      // failed.
      EXPECT_NE(got.error().find(c.failure), std::string::npos) << got.error();
    }
  }
}

TEST(update_policy, the_interface_gets_all_eight_keys_in_order) {
  // The initialiser is positional, so the order of the struct's fields matters here as well as in
  // the output: available, latest, mandatory, silent, notes, current, download, relogin.
  const UpdatePolicy bare{false, std::nullopt, false,        true,
                          "",    "1.1.76",     std::nullopt, std::nullopt};
  // Missing values are written as null and not left out, so the receiver finds the same eight keys
  // each time. The text is compared whole, which makes a change of key order or spacing fail too.
  EXPECT_EQ(core::json::write(bare),
            R"({"updateAvailable":false,"latestVersion":null,"mandatory":false,"silent":true,)"
            R"("notes":"","currentVersion":"1.1.76","downloadUrl":null,)"
            R"("reloginRequiredVersion":null})");
}

}  // namespace
