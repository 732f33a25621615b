/*
 * Checks how an API key is handed to Codex, first through save_api_key alone and then through the
 * lumivar_save_api_key command, which asks the provider about the key beforehand. Codex is played
 * by a shell script that records its arguments and its input in files beside itself, and the tests
 * read those files back. A SignInWorld holds the scripts and the loopback provider, so scripts and
 * provider answers must be set up before a save. The command refuses unsuitable input first, then
 * asks the provider, and only then starts Codex.
 */
#include "lumivar/tool/api_key.h"

#include <gtest/gtest.h>

#include <string>

#include "core/runtime.h"
#include "lumivar/tool/commands.h"
#include "lumivar/tool/sign_in_world.h"

namespace lumivar::tool {
namespace {

using namespace std::chrono_literals;
using tool_test::claude;
using tool_test::codex;
using tool_test::pi;
using tool_test::SignInWorld;

// A stand-in Codex that keeps what it reads on its standard input in
// "codex.key" beside it, then runs `then`.
std::string key_taker(std::string_view then) {
  // $0 is the script's own path, so the files lie beside it. Calls are appended while the key file
  // is overwritten on each run. Other arguments end with 99 before any input is read, and cat
  // returns only when the input is closed, so `then` runs with the complete key on disk.
  return "echo \"$*\" >> \"$0.calls\"\n"
         "[ \"$*\" = \"login --with-api-key\" ] || exit 99\n"
         "cat > \"$0.key\"\n" +
         std::string(then);
}

// googletest builds a new fixture for each test, so every test starts with its own world and no
// recorded calls.
class SaveKey : public ::testing::Test {
 protected:
  std::string received() const { return test_support::read_file(world_.bin() / "codex.key"); }

  SignInWorld world_;
};

TEST_F(SaveKey, HandsTheTrimmedKeyToCodexOnItsInput) {
  world_.install(codex, key_taker("exit 0"));
  const Status saved = save_api_key(codex, "  sk-proj-abc123\r\n");
  ASSERT_TRUE(saved.has_value()) << saved.error();
  EXPECT_EQ(received(), "sk-proj-abc123");  // no line end
  // Never on the command line.
  EXPECT_EQ(world_.calls(codex), "login --with-api-key\n");
}

TEST_F(SaveKey, RefusesBeforeRunningAnything) {
  // Both programs are installed, so a refusal can't come from a missing one, and the empty call
  // records below show that neither was started.
  world_.install(codex, key_taker("exit 0"));
  world_.install(claude, key_taker("exit 0"));
  struct Case {
    Connector connector;
    std::string text;
    std::string error;
  };
  // White space is trimmed only at the ends: a space inside makes the text no key, and three
  // spaces leave nothing.
  const Case cases[] = {
      {claude, "sk-ant", "Claude Code does not take an API key here."},
      {pi, "sk-ant", "Pi does not take an API key here."},
      {codex, "sk with space", std::string(not_a_key_text)},
      {codex, "   ", std::string(not_a_key_text)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const Status saved = save_api_key(c.connector, c.text);
    ASSERT_FALSE(saved.has_value());
    EXPECT_EQ(saved.error(), c.error);
  }
  EXPECT_EQ(world_.calls(codex), "");
  EXPECT_EQ(world_.calls(claude), "");
}

TEST_F(SaveKey, CodexNotInstalled) {
  // Nothing was installed in this world, so the lookup of the program fails.
  EXPECT_EQ(save_api_key(codex, "sk-abc").error(), "Codex isn't installed.");
}

TEST_F(SaveKey, AFailedSaveQuotesCodexsFirstWords) {
  const std::string long_line(200, 'x');
  // 170 two-byte characters: the cut counts characters, not bytes.
  std::string wide_line;
  // The line is 340 bytes long. Cutting at 160 characters keeps 320 bytes, where a cut at 160
  // bytes would keep only 80 characters.
  for (int i = 0; i < 170; ++i) wide_line += "\xc3\xa9";
  struct Case {
    const char* name;
    std::string then;
    std::string expected;
  };
  // The message takes the first line that isn't blank, trimmed, from the error output and
  // otherwise from standard output. In the first case two blank lines are skipped, "Error: bad
  // key" is taken and "more" is left out; in the second the error output is all blank.
  const Case cases[] = {
      {"error output first",
       "echo 'out line'; printf '\\n  \\r\\n  Error: bad key  \\r\\nmore\\n' >&2; exit 1",
       "Codex didn't save the key: Error: bad key"},
      {"else standard output", "printf '\\n\\nstdout says no\\n'; printf '  \\n' >&2; exit 2",
       "Codex didn't save the key: stdout says no"},
      {"no line end", "printf 'last words' >&2; exit 1", "Codex didn't save the key: last words"},
      {"nothing said", "exit 3", "Codex didn't save the key: no details"},
      {"cut to 160 characters", "echo '" + long_line + "' >&2; exit 1",
       "Codex didn't save the key: " + long_line.substr(0, 160)},
      {"cut by characters", "echo '" + wide_line + "' >&2; exit 1",
       "Codex didn't save the key: " + wide_line.substr(0, 320)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    world_.install(codex, key_taker(c.then));
    const Status saved = save_api_key(codex, "sk-abc");
    ASSERT_FALSE(saved.has_value());
    EXPECT_EQ(saved.error(), c.expected);
  }
}

TEST_F(SaveKey, AKeyEchoedByCodexIsMaskedInTheError) {
  // The script reads the key back from its own file and prints it, as a program quoting its input
  // would. The message must show *** in its place.
  world_.install(codex,
                 key_taker("echo \"error: key $(cat \"$0.key\") is not valid\" >&2; exit 1"));
  const Status saved = save_api_key(codex, "sk-secret-42");
  ASSERT_FALSE(saved.has_value());
  EXPECT_EQ(saved.error(), "Codex didn't save the key: error: key *** is not valid");
}

TEST_F(SaveKey, CodexThatDoesNotEndInTimeIsGivenUpOn) {
  world_.install(codex, key_taker("sleep 30"));
  // The limit of 300 ms is far below the script's 30 s sleep. The script has already read the key
  // by then, yet the save still counts as failed.
  const Status saved = save_api_key(codex, "sk-abc", 300ms);
  ASSERT_FALSE(saved.has_value());
  EXPECT_EQ(saved.error(), "Codex didn't answer in time. Try again.");
}

// The command: the key test against the loopback provider, then the save.
class SaveKeyCommand : public ::testing::Test {
 protected:
  void SetUp() override {
    // The command receives only a connector and a key, so the world has to be put into the process
    // environment before it runs.
    world_.use_process_environment();
    world_.install(codex, key_taker("exit 0"));
  }

  static Status save(Connector connector, std::string key) {
    // The command runs as a task on the shared runtime, and wait blocks the test until its result
    // is there.
    return core::async::runtime().spawn(lumivar_save_api_key(connector, std::move(key))).wait();
  }
  std::string received() const { return test_support::read_file(world_.bin() / "codex.key"); }

  SignInWorld world_;
};

TEST_F(SaveKeyCommand, TheProvidersAnswerDecides) {
  struct Case {
    int status;
    bool saved;
  };
  // Only 401 says that the key is wrong. 403, 429 and 500 leave that open, so the key is still
  // saved.
  const Case cases[] = {{200, true}, {204, true}, {401, false},
                        {403, true}, {429, true}, {500, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.status);
    // Answers are remembered between saves, and the key file would outlast its case. Both are
    // cleared so that each status causes a request and a refusal can be seen by the missing file.
    key_check::known::clear_for_test();
    std::filesystem::remove(world_.bin() / "codex.key");
    world_.provider_answers(c.status);
    const std::string key = "sk-status-" + std::to_string(c.status);
    const Status saved = save(codex, " " + key + "\n");
    if (c.saved) {
      ASSERT_TRUE(saved.has_value()) << saved.error();
      EXPECT_EQ(received(), key);
    } else {
      ASSERT_FALSE(saved.has_value());
      EXPECT_EQ(saved.error(), "OpenAI didn't accept this key. Check it and try again.");
      EXPECT_FALSE(std::filesystem::exists(world_.bin() / "codex.key"));
    }
  }
  const std::vector<std::string> requests = world_.requests();
  // One request per case, and the header holds the key without the space and line end that were
  // passed in.
  ASSERT_EQ(requests.size(), std::size(cases));
  EXPECT_NE(requests[0].find("\r\nAuthorization: Bearer sk-status-200\r\n"), std::string::npos);
}

TEST_F(SaveKeyCommand, AnUnreachableProviderDoesNotStopTheSave) {
  const std::string base = "http://127.0.0.1:" + std::to_string(test_peer::closed_port());
  // Both addresses point at a port where nothing listens, so the check fails to connect and gives
  // no verdict.
  key_check::set_settings({.open_ai_base = base, .anthropic_base = base});
  ASSERT_TRUE(save(codex, "sk-offline").has_value());
  EXPECT_EQ(received(), "sk-offline");
}

TEST_F(SaveKeyCommand, ASecondSaveOfTheSameKeyAsksNoMore) {
  world_.provider_answers(200);
  ASSERT_TRUE(save(codex, "sk-twice").has_value());
  // The trailing space is trimmed before the lookup, so this is the same key and the count stays
  // at 1.
  ASSERT_TRUE(save(codex, "sk-twice ").has_value());
  EXPECT_EQ(world_.provider_requests(), 1u);

  world_.provider_answers(401);
  EXPECT_FALSE(save(codex, "sk-refused").has_value());
  EXPECT_FALSE(save(codex, "sk-refused").has_value());
  // A refusal is remembered too: four saves with two different keys make two requests.
  EXPECT_EQ(world_.provider_requests(), 2u);
}

TEST_F(SaveKeyCommand, ACustomEndpointSkipsTheTest) {
  // With 401 any request would lead to a refusal, so a successful save shows that the provider
  // wasn't asked.
  world_.provider_answers(401);
  world_.set_process_variable("CODEX_HOME", (world_.home() / "codex").string());
  SignInWorld::put(world_.home() / "codex" / "config.toml", "model_provider = \"azure\"\n");
  ASSERT_TRUE(save(codex, "sk-custom").has_value());
  EXPECT_EQ(received(), "sk-custom");
  // CODEX_HOME moves away from the folder with config.toml, so that the second skip rests on
  // OPENAI_BASE_URL alone.
  world_.set_process_variable("CODEX_HOME", (world_.home() / "elsewhere").string());
  world_.set_process_variable("OPENAI_BASE_URL", "http://127.0.0.1:9/v1");
  ASSERT_TRUE(save(codex, "sk-custom-2").has_value());
  EXPECT_EQ(received(), "sk-custom-2");
  EXPECT_EQ(world_.provider_requests(), 0u);
}

TEST_F(SaveKeyCommand, RefusalsComeBeforeAnyRequest) {
  struct Case {
    Connector connector;
    std::string key;
    std::string error;
  };
  // A tab inside the key and a length of 513 characters are both refused before the provider or
  // Codex is involved.
  const Case cases[] = {
      {claude, "sk-ant", "Claude Code does not take an API key here."},
      {pi, "sk-ant", "Pi does not take an API key here."},
      {codex, "sk\tinside", std::string(not_a_key_text)},
      {codex, std::string(513, 'k'), std::string(not_a_key_text)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.error);
    const Status saved = save(c.connector, c.key);
    ASSERT_FALSE(saved.has_value());
    EXPECT_EQ(saved.error(), c.error);
  }
  EXPECT_EQ(world_.provider_requests(), 0u);
  EXPECT_EQ(world_.calls(codex), "");
}

TEST_F(SaveKeyCommand, CodexsOwnRefusalIsPassedOn) {
  // This replaces the script from SetUp. The text comes from Codex, so the key had passed the
  // provider step.
  world_.install(codex, key_taker("echo 'Error: unsupported key' >&2; exit 1"));
  EXPECT_EQ(save(codex, "sk-abc").error(), "Codex didn't save the key: Error: unsupported key");
}

}  // namespace
}  // namespace lumivar::tool
