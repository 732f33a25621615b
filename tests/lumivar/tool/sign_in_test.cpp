#include "lumivar/tool/sign_in.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "core/json.h"
#include "lumivar/tool/sign_in_world.h"

namespace lumivar::tool {
namespace {

using tool_test::claude;
using tool_test::codex;
using tool_test::pi;
using tool_test::SignInWorld;
using tool_test::status_script;

void set_modified(const std::filesystem::path& path, std::int64_t seconds, long nanos) {
  const timespec times[2] = {{.tv_sec = seconds, .tv_nsec = nanos},
                             {.tv_sec = seconds, .tv_nsec = nanos}};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0) << path;
}

TEST(SignInDecision, KeyVariablesAndCustomEndpointsAfterTheFirstVerdict) {
  struct Case {
    SignIn first;
    bool key_set, custom;
    bool tests_key;
    SignIn expected;  // when the key test is not run
  };
  const Case cases[] = {
      {SignIn::signed_in, true, true, false, SignIn::signed_in},
      {SignIn::signed_in, false, false, false, SignIn::signed_in},
      {SignIn::signed_out, true, true, false, SignIn::key_saved},
      {SignIn::unknown, true, true, false, SignIn::key_saved},
      {SignIn::key_saved, true, true, false, SignIn::key_saved},
      {SignIn::signed_out, true, false, true, SignIn::key_rejected},
      {SignIn::unknown, true, false, true, SignIn::key_rejected},
      {SignIn::key_saved, true, false, true, SignIn::key_rejected},
      {SignIn::key_saved, false, false, true, SignIn::key_rejected},
      {SignIn::key_saved, false, true, false, SignIn::key_saved},
      {SignIn::signed_out, false, false, false, SignIn::signed_out},
      {SignIn::signed_out, false, true, false, SignIn::signed_out},
      {SignIn::unknown, false, false, false, SignIn::unknown},
      {SignIn::unknown, false, true, false, SignIn::unknown},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(core::json::write(c.first) + (c.key_set ? " key" : "") +
                 (c.custom ? " custom" : ""));
    bool tested = false;
    // The key test's answer stands out from every other outcome of the table.
    const SignIn got = decide(c.first, c.key_set, c.custom, [&] {
      tested = true;
      return SignIn::key_rejected;
    });
    EXPECT_EQ(tested, c.tests_key);
    EXPECT_EQ(got, c.expected);
  }
}

TEST(SignInJson, WritesTheStateNames) {
  EXPECT_EQ(core::json::write(SignIn::signed_in), R"("signedIn")");
  EXPECT_EQ(core::json::write(SignIn::key_saved), R"("keySaved")");
  EXPECT_EQ(core::json::write(SignIn::signed_out), R"("signedOut")");
  EXPECT_EQ(core::json::write(SignIn::key_rejected), R"("keyRejected")");
  EXPECT_EQ(core::json::write(SignIn::unknown), R"("unknown")");
}

TEST(PastedKey, ShapeOfACodexKey) {
  struct Case {
    std::string text;
    std::optional<std::string> key;
  };
  const std::string longest(512, 'k');
  const auto inside = [](std::string_view middle) { return "sk" + std::string(middle) + "abc"; };
  const Case cases[] = {
      {"sk-abc", "sk-abc"},
      {"  sk-abc \n", "sk-abc"},
      {"\r\n\tsk-abc\t\r\n", "sk-abc"},
      {"sk-\xc3\xa9t\xc3\xa9", "sk-\xc3\xa9t\xc3\xa9"},  // letters beyond ASCII are fine
      {" " + longest + " ", longest},
      {longest + "k", std::nullopt},
      {"sk abc", std::nullopt},
      {"sk\tabc", std::nullopt},
      {"sk\nabc", std::nullopt},
      {inside("\xc2\xa0"), std::nullopt},      // no-break space
      {inside("\xe2\x80\x83"), std::nullopt},  // em space
      {inside("\x01"), std::nullopt},
      {inside("\x7f"), std::nullopt},
      {inside("\xc2\x80"), std::nullopt},  // a C1 control
      {"", std::nullopt},
      {" \n\t ", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const Result<std::string> got = api_key(codex, c.text);
    if (c.key) {
      ASSERT_TRUE(got.has_value()) << got.error();
      EXPECT_EQ(*got, *c.key);
    } else {
      ASSERT_FALSE(got.has_value());
      EXPECT_EQ(got.error(),
                "That doesn't look like an API key. Paste the whole key, without spaces.");
    }
  }
}

TEST(PastedKey, OnlyCodexTakesOne) {
  EXPECT_EQ(api_key(claude, "sk-abc").error(), "Claude Code does not take an API key here.");
  EXPECT_EQ(api_key(pi, "sk-abc").error(), "Pi does not take an API key here.");
}

class SignInFiles : public ::testing::Test {
 protected:
  SignInWorld world_;
};

TEST_F(SignInFiles, StoredSignIn) {
  struct Case {
    const char* name;
    Connector connector;
    std::vector<std::pair<std::filesystem::path, std::string>> files;
    bool expected;
  };
  const Case cases[] = {
      {"codex none", codex, {}, false},
      {"codex 2 bytes", codex, {{world_.codex_home() / "auth.json", "{}"}}, false},
      {"codex 3 bytes", codex, {{world_.codex_home() / "auth.json", "{ }"}}, true},
      {"pi 2 bytes", pi, {{world_.pi_folder() / "auth.json", "[]"}}, false},
      {"pi 3 bytes", pi, {{world_.pi_folder() / "auth.json", "{ }"}}, true},
      {"pi models only", pi, {{world_.pi_folder() / "models.json", "{\"a\":1}"}}, false},
      {"claude credentials", claude, {{world_.claude_credentials(), "{ }"}}, true},
      {"claude empty credentials", claude, {{world_.claude_credentials(), "{}"}}, false},
      {"claude account",
       claude,
       {{world_.claude_credentials(), "{}"}, {world_.claude_account(), R"({"oauthAccount":{}})"}},
       true},
      {"claude account without the quoted key",
       claude,
       {{world_.claude_account(), R"({"note":"oauthAccount is gone"})"}},
       false},
      {"claude account not text",
       claude,
       {{world_.claude_account(), "\"oauthAccount\"\xff"}},
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(world_.home());
    for (const auto& [path, bytes] : c.files) SignInWorld::put(path, bytes);
    EXPECT_EQ(saved_login(c.connector, world_.env()), c.expected);
  }
}

TEST_F(SignInFiles, AFolderNamedLikeTheFileIsNoSignIn) {
  std::filesystem::create_directories(world_.codex_home() / "auth.json" / "inside");
  EXPECT_FALSE(saved_login(codex, world_.env()));
}

TEST_F(SignInFiles, StoredSignInFollowsTheFolderVariables) {
  const std::filesystem::path elsewhere = world_.home() / "elsewhere";
  SignInWorld::put(elsewhere / "auth.json", "{ }");
  SignInWorld::put(elsewhere / ".credentials.json", "{ }");
  EXPECT_FALSE(saved_login(codex, world_.env()));
  world_.env().set("CODEX_HOME", elsewhere.string());
  world_.env().set("CLAUDE_CONFIG_DIR", elsewhere.string());
  world_.env().set("PI_CODING_AGENT_DIR", elsewhere.string());
  EXPECT_TRUE(saved_login(codex, world_.env()));
  EXPECT_TRUE(saved_login(claude, world_.env()));
  EXPECT_TRUE(saved_login(pi, world_.env()));
}

TEST_F(SignInFiles, LoginStampIsTheLatestSignInFileInMilliseconds) {
  EXPECT_EQ(login_stamp(codex, world_.env()), 0);
  EXPECT_EQ(login_stamp(claude, world_.env()), 0);

  SignInWorld::put(world_.codex_home() / "auth.json", "{}");
  set_modified(world_.codex_home() / "auth.json", 1'700'000'000, 123'456'789);
  EXPECT_EQ(login_stamp(codex, world_.env()), 1'700'000'000'123);

  SignInWorld::put(world_.claude_credentials(), "{}");
  SignInWorld::put(world_.claude_account(), "{}");
  set_modified(world_.claude_credentials(), 1'700'000'100, 0);
  set_modified(world_.claude_account(), 1'700'000'050, 999'999'999);
  EXPECT_EQ(login_stamp(claude, world_.env()), 1'700'000'100'000);
  set_modified(world_.claude_account(), 1'700'000'200, 1'000'000);
  EXPECT_EQ(login_stamp(claude, world_.env()), 1'700'000'200'001);

  // Pi's models file is no sign-in file.
  SignInWorld::put(world_.pi_folder() / "auth.json", "{}");
  SignInWorld::put(world_.pi_folder() / "models.json", "{}");
  set_modified(world_.pi_folder() / "auth.json", 1'600'000'000, 0);
  set_modified(world_.pi_folder() / "models.json", 1'800'000'000, 0);
  EXPECT_EQ(login_stamp(pi, world_.env()), 1'600'000'000'000);
}

TEST_F(SignInFiles, LoginStampIgnoresTimesBefore1970) {
  SignInWorld::put(world_.claude_credentials(), "{}");
  SignInWorld::put(world_.claude_account(), "{}");
  set_modified(world_.claude_credentials(), -5, 0);
  set_modified(world_.claude_account(), -10, 0);
  EXPECT_EQ(login_stamp(claude, world_.env()), 0);
  set_modified(world_.claude_account(), 7, 0);
  EXPECT_EQ(login_stamp(claude, world_.env()), 7'000);
}

TEST_F(SignInFiles, SavedKey) {
  struct Case {
    const char* name;
    Connector connector;
    std::optional<std::string> auth_json;
    std::vector<std::pair<std::string, std::string>> variables;
    std::optional<std::string> expected;
  };
  const Case cases[] = {
      {"claude variable trimmed", claude, {}, {{"ANTHROPIC_API_KEY", " sk-ant \n"}}, "sk-ant"},
      {"claude blank variable", claude, {}, {{"ANTHROPIC_API_KEY", " \t "}}, std::nullopt},
      {"claude variable not text", claude, {}, {{"ANTHROPIC_API_KEY", "sk-\xff"}}, std::nullopt},
      {"claude none", claude, {}, {}, std::nullopt},
      {"codex file first",
       codex,
       R"({"OPENAI_API_KEY":"  sk-file\n"})",
       {{"OPENAI_API_KEY", "sk-env"}},
       "sk-file"},
      {"codex null member",
       codex,
       R"({"OPENAI_API_KEY":null,"tokens":{}})",
       {{"OPENAI_API_KEY", " sk-env "}},
       "sk-env"},
      {"codex blank member",
       codex,
       R"({"OPENAI_API_KEY":"   "})",
       {{"CODEX_API_KEY", "sk-codex"}},
       "sk-codex"},
      {"codex malformed file", codex, "{not json", {{"CODEX_API_KEY", "sk-codex"}}, "sk-codex"},
      {"codex openai before codex",
       codex,
       {},
       {{"OPENAI_API_KEY", "sk-openai"}, {"CODEX_API_KEY", "sk-codex"}},
       "sk-openai"},
      {"codex blank openai", codex, {}, {{"OPENAI_API_KEY", " "}, {"CODEX_API_KEY", "c"}}, "c"},
      {"codex none", codex, R"({"tokens":{"id":"x"}})", {}, std::nullopt},
      {"pi never", pi, {}, {{"ANTHROPIC_API_KEY", "a"}, {"OPENAI_API_KEY", "o"}}, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(world_.codex_home());
    core::env::FakeEnv env{{"HOME", world_.home().string()}};
    for (const auto& [name, value] : c.variables) env.set(name, value);
    if (c.auth_json) SignInWorld::put(world_.codex_home() / "auth.json", *c.auth_json);
    EXPECT_EQ(saved_key(c.connector, env), c.expected);
  }
}

TEST_F(SignInFiles, CustomEndpoint) {
  struct Case {
    const char* name;
    Connector connector;
    std::optional<std::string> config_toml;
    std::vector<std::pair<std::string, std::string>> variables;
    bool expected;
  };
  const Case cases[] = {
      {"pi always", pi, {}, {}, true},
      {"codex nothing", codex, {}, {}, false},
      {"codex base url variable", codex, {}, {{"OPENAI_BASE_URL", "http://proxy"}}, true},
      {"codex empty base url", codex, {}, {{"OPENAI_BASE_URL", ""}}, false},
      {"codex blank base url", codex, {}, {{"OPENAI_BASE_URL", " "}}, true},
      {"codex config base_url", codex, "[x]\nbase_url = \"http://h\"\n", {}, true},
      {"codex config model_provider", codex, "model_provider = \"ollama\"\n", {}, true},
      {"codex plain config", codex, "model = \"gpt-5\"\n", {}, false},
      {"claude nothing", claude, {}, {}, false},
      {"claude base url", claude, {}, {{"ANTHROPIC_BASE_URL", "http://h"}}, true},
      {"claude bedrock", claude, {}, {{"CLAUDE_CODE_USE_BEDROCK", "1"}}, true},
      {"claude vertex", claude, {}, {{"CLAUDE_CODE_USE_VERTEX", "0"}}, true},
      {"claude empty", claude, {}, {{"ANTHROPIC_BASE_URL", ""}}, false},
      {"claude ignores codex config", claude, "base_url = \"x\"", {}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(world_.codex_home());
    core::env::FakeEnv env{{"HOME", world_.home().string()}};
    for (const auto& [name, value] : c.variables) env.set(name, value);
    if (c.config_toml) SignInWorld::put(world_.codex_home() / "config.toml", *c.config_toml);
    EXPECT_EQ(custom_endpoint(c.connector, env), c.expected);
  }
}

TEST_F(SignInFiles, KeyVariablesOfEachConnector) {
  struct Case {
    Connector connector;
    std::string variable, value;
    bool expected;
  };
  const Case cases[] = {
      {claude, "ANTHROPIC_API_KEY", "k", true}, {claude, "ANTHROPIC_API_KEY", "", false},
      {claude, "ANTHROPIC_API_KEY", " ", true}, {claude, "OPENAI_API_KEY", "k", false},
      {codex, "OPENAI_API_KEY", "k", true},     {codex, "CODEX_API_KEY", "k", true},
      {codex, "ANTHROPIC_API_KEY", "k", false}, {pi, "ANTHROPIC_API_KEY", "k", true},
      {pi, "OPENAI_API_KEY", "k", true},        {pi, "GEMINI_API_KEY", "k", true},
      {pi, "CODEX_API_KEY", "k", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.variable + "=" + c.value);
    core::env::FakeEnv env{{c.variable, c.value}};
    EXPECT_EQ(key_variable_set(c.connector, env), c.expected);
  }
}

// The whole decision with stand-in programs answering their status commands
// and the loopback provider answering key tests.
class SignInState : public ::testing::Test {
 protected:
  void claude_says(std::string_view out, int code = 0) {
    world_.install(claude, status_script("auth status --json", out, "", code));
  }
  void codex_says(std::string_view out, std::string_view err, int code) {
    world_.install(codex, status_script("login status", out, err, code));
  }

  SignInWorld world_;
};

TEST_F(SignInState, MissingProgramIsSignedOut) {
  world_.env().set("ANTHROPIC_API_KEY", "sk-ant");
  SignInWorld::put(world_.claude_credentials(), "{ \"x\": 1 }");
  EXPECT_EQ(sign_in(claude, world_.env()), SignIn::signed_out);
  EXPECT_EQ(sign_in(codex, world_.env()), SignIn::signed_out);
  SignInWorld::put(world_.pi_folder() / "auth.json", "{ }");
  EXPECT_EQ(sign_in(pi, world_.env()), SignIn::signed_out);
  EXPECT_EQ(world_.provider_requests(), 0u);
}

TEST_F(SignInState, ClaudeCodeReport) {
  struct Case {
    const char* name;
    std::string out;
    int code;
    std::vector<std::pair<std::filesystem::path, std::string>> files;
    SignIn expected;
  };
  const Case cases[] = {
      {"signed in", R"({"loggedIn":true,"authMethod":"claude.ai"})", 0, {}, SignIn::signed_in},
      {"signed out", R"({"loggedIn":false})", 0, {}, SignIn::signed_out},
      {"signed out, failing", R"({"loggedIn":false})", 1, {}, SignIn::signed_out},
      {"report wins over files",
       R"(  {"loggedIn":false}  )",
       0,
       {{world_.claude_credentials(), "{ \"token\": 1 }"}},
       SignIn::signed_out},
      {"not JSON, credentials",
       "Logged in",
       0,
       {{world_.claude_credentials(), "{ }"}},
       SignIn::signed_in},
      {"not JSON, nothing stored",
       "Logged in",
       0,
       {{world_.claude_credentials(), "{}"}, {world_.claude_account(), R"({"theme":"dark"})"}},
       SignIn::unknown},
      {"not JSON, account",
       "oops",
       1,
       {{world_.claude_account(), R"({"oauthAccount":{}})"}},
       SignIn::signed_in},
      {"not a boolean", R"({"loggedIn":"yes"})", 0, {}, SignIn::unknown},
      {"no such member", R"({"signedIn":true})", 0, {}, SignIn::unknown},
      {"an array", R"([{"loggedIn":true}])", 0, {}, SignIn::unknown},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(world_.home());
    for (const auto& [path, bytes] : c.files) SignInWorld::put(path, bytes);
    claude_says(c.out, c.code);
    EXPECT_EQ(sign_in(claude, world_.env()), c.expected);
  }
  EXPECT_EQ(world_.provider_requests(), 0u);
}

TEST_F(SignInState, ClaudeCodeKeyWithoutSignIn) {
  claude_says(R"({"loggedIn":false})");
  world_.env().set("ANTHROPIC_API_KEY", " sk-ant-1 ");
  struct Case {
    int status;
    SignIn expected;
  };
  const Case cases[] = {
      {200, SignIn::signed_in},
      {401, SignIn::key_rejected},
      {500, SignIn::key_saved},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.status);
    key_check::known::clear_for_test();
    world_.provider_answers(c.status);
    EXPECT_EQ(sign_in(claude, world_.env()), c.expected);
  }
  const std::vector<std::string> requests = world_.requests();
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_NE(requests[0].find("\r\nx-api-key: sk-ant-1\r\n"), std::string::npos) << requests[0];

  // A custom endpoint: the key cannot be tested against the provider.
  world_.env().set("ANTHROPIC_BASE_URL", "http://127.0.0.1:9");
  EXPECT_EQ(sign_in(claude, world_.env()), SignIn::key_saved);
  EXPECT_EQ(world_.provider_requests(), 3u);
}

TEST_F(SignInState, ASignedInProgramNeedsNoKeyTest) {
  claude_says(R"({"loggedIn":true})");
  world_.env().set("ANTHROPIC_API_KEY", "sk-ant");
  world_.provider_answers(401);
  EXPECT_EQ(sign_in(claude, world_.env()), SignIn::signed_in);
  EXPECT_EQ(world_.provider_requests(), 0u);
}

TEST_F(SignInState, ABlankKeyVariableLeavesNoKeyToTest) {
  claude_says(R"({"loggedIn":false})");
  world_.env().set("ANTHROPIC_API_KEY", "   ");
  EXPECT_EQ(sign_in(claude, world_.env()), SignIn::key_saved);
  EXPECT_EQ(world_.provider_requests(), 0u);
}

TEST_F(SignInState, CodexReport) {
  struct Case {
    const char* name;
    std::string out, err;
    int code;
    bool auth_file;
    SignIn expected;
  };
  const Case cases[] = {
      {"chatgpt", "Logged in using ChatGPT", "", 0, false, SignIn::signed_in},
      {"not logged in", "", "Not logged in", 1, false, SignIn::signed_out},
      {"NOT LOGGED IN on stdout", "NOT LOGGED IN", "", 1, true, SignIn::signed_out},
      {"other failure, stored", "", "error: config", 1, true, SignIn::signed_in},
      {"other failure, nothing stored", "", "error: config", 1, false, SignIn::unknown},
      {"not logged in but success", "Not logged in", "", 0, false, SignIn::signed_in},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(world_.codex_home());
    if (c.auth_file) SignInWorld::put(world_.codex_home() / "auth.json", R"({"tokens":{}})");
    codex_says(c.out, c.err, c.code);
    EXPECT_EQ(sign_in(codex, world_.env()), c.expected);
  }
  EXPECT_EQ(world_.provider_requests(), 0u);
  EXPECT_NE(world_.calls(codex).find("login status\n"), std::string::npos);
}

TEST_F(SignInState, CodexWithAConfiguredKeyTestsTheStoredKey) {
  // The words may come in any letter case and on either stream.
  codex_says("Logged in using an API key - sk-***", "API Key Configured", 0);
  SignInWorld::put(world_.codex_home() / "auth.json", R"({"OPENAI_API_KEY":"sk-stored"})");
  world_.provider_answers(200);
  EXPECT_EQ(sign_in(codex, world_.env()), SignIn::signed_in);
  ASSERT_EQ(world_.provider_requests(), 1u);
  EXPECT_NE(world_.requests()[0].find("\r\nAuthorization: Bearer sk-stored\r\n"),
            std::string::npos);

  // Remembered: no second request, whatever the provider would say now.
  world_.provider_answers(401);
  EXPECT_EQ(sign_in(codex, world_.env()), SignIn::signed_in);
  EXPECT_EQ(world_.provider_requests(), 1u);

  // Pointed at another provider: the configured key is only reported.
  key_check::known::clear_for_test();
  SignInWorld::put(world_.codex_home() / "config.toml", "model_provider = \"local\"\n");
  EXPECT_EQ(sign_in(codex, world_.env()), SignIn::key_saved);
  EXPECT_EQ(world_.provider_requests(), 1u);
}

TEST_F(SignInState, CodexKeyVariableWithoutSignIn) {
  codex_says("", "Not logged in", 1);
  world_.env().set("OPENAI_API_KEY", "sk-env");
  world_.provider_answers(401);
  EXPECT_EQ(sign_in(codex, world_.env()), SignIn::key_rejected);
  world_.env().set("OPENAI_BASE_URL", "http://127.0.0.1:9/v1");
  EXPECT_EQ(sign_in(codex, world_.env()), SignIn::key_saved);
  EXPECT_EQ(world_.provider_requests(), 1u);
}

TEST_F(SignInState, CodexStatusThatCannotBeReadFallsBackToFiles) {
  // A program that ends abnormally without a word gives no report.
  world_.install(codex, "kill -KILL $$");
  EXPECT_EQ(sign_in(codex, world_.env()), SignIn::unknown);
  SignInWorld::put(world_.codex_home() / "auth.json", "{ }");
  EXPECT_EQ(sign_in(codex, world_.env()), SignIn::signed_in);
}

TEST_F(SignInState, PiIsJudgedByItsFilesAndNeverRun) {
  world_.install(pi, "echo ran >> \"$0.calls\"");
  struct Case {
    const char* name;
    bool auth, models;
    std::optional<std::string> gemini;
    SignIn expected;
  };
  const Case cases[] = {
      {"nothing", false, false, {}, SignIn::signed_out},
      {"models only", false, true, {}, SignIn::unknown},
      {"signed in", true, true, {}, SignIn::signed_in},
      {"gemini key", false, false, "g-key", SignIn::key_saved},
      {"gemini key, models", false, true, "g-key", SignIn::key_saved},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(world_.pi_folder());
    if (c.auth) SignInWorld::put(world_.pi_folder() / "auth.json", R"({"anthropic":{}})");
    if (c.models) SignInWorld::put(world_.pi_folder() / "models.json", "{}");
    if (c.gemini) {
      world_.env().set("GEMINI_API_KEY", *c.gemini);
    } else {
      world_.env().unset("GEMINI_API_KEY");
    }
    EXPECT_EQ(sign_in(pi, world_.env()), c.expected);
  }
  EXPECT_EQ(world_.calls(pi), "");
  EXPECT_EQ(world_.provider_requests(), 0u);
}

}  // namespace
}  // namespace lumivar::tool
