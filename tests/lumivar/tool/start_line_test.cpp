#include "lumivar/tool/start_line.h"

#include <gtest/gtest.h>

#include <string>

#include "lumivar/term/env_path.h"
#include "lumivar/tool/help.h"
#include "lumivar/tool/stand_in.h"
#include "support/files.h"

namespace lumivar::tool {
namespace {

using shell::Shell;
using tool_test::claude;
using tool_test::codex;
using tool_test::pi;
using tool_test::write_script;

// Claude Code's fragment stands in for its safety settings; the others have none.
Result<std::string> fake_permissions(Connector connector, bool auto_mode, Shell) {
  if (connector.kind != ConnectorKind::claude) return std::string();
  return std::string(auto_mode ? " --settings auto" : " --settings ask");
}

Result<std::string> failing_permissions(Connector, bool, Shell) {
  return error("The safety settings could not be written.");
}

class StartLines : public ::testing::Test {
 protected:
  void SetUp() override {
    env_path::login::store(std::string("/usr/bin:/bin"));
    set_search_path_for_test(dir_.path().string());
    help_cache::clear_for_test();
  }
  void TearDown() override {
    set_search_path_for_test("");
    help_cache::clear_for_test();
  }

  // A stand-in program whose help text is `help`; answers its quoted path.
  std::string install(Connector connector, std::string_view help) {
    const auto path = write_script(dir_.path(), program_name(connector),
                                   "cat <<'HELP'\n" + std::string(help) + "\nHELP");
    return shell::quote(Shell::bash, path.string());
  }

  test_support::TempDir dir_{"bv-tool-lines"};
};

TEST_F(StartLines, FreshChatLineOfEachProgram) {
  const std::string q_claude = install(claude, "--model --effort");
  const std::string q_codex = install(codex, "Options: --search  Enable web search");
  const std::string q_pi = install(pi, "--thinking");
  struct Case {
    Connector connector;
    ClaudeModel model;
    Effort effort;
    bool auto_mode;
    std::string expected;
  };
  const Case cases[] = {
      {claude, ClaudeModel::opus, Effort::high, false,
       q_claude + " --model claude-opus-4-6 --effort high --settings ask"},
      {claude, ClaudeModel::haiku, Effort::low, true,
       q_claude + " --model haiku --effort low --settings auto"},
      {codex, ClaudeModel::opus, Effort::medium, true,
       q_codex + " -c model_reasoning_effort=medium --sandbox read-only --ask-for-approval never "
                 "--search"},
      {pi, ClaudeModel::sonnet, Effort::low, false,
       q_pi + " --thinking low --tools read,grep,find,ls"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected);
    const Result<std::string> line =
        startup_command(c.connector, c.model, c.effort, c.auto_mode, Shell::bash, fake_permissions);
    ASSERT_TRUE(line.has_value()) << line.error();
    EXPECT_EQ(*line, c.expected);
  }
}

TEST_F(StartLines, CodexWithoutSearchInItsHelpGetsNoSearchFlag) {
  const std::string q = install(codex, "Usage: codex [OPTIONS]");
  EXPECT_EQ(search_flag(codex), "");
  EXPECT_EQ(startup_command(codex, ClaudeModel::sonnet, Effort::low, false, Shell::bash,
                            fake_permissions),
            q + " -c model_reasoning_effort=low --sandbox read-only --ask-for-approval never");
}

TEST_F(StartLines, AMissingProgramOrFailedSafetySettingsBuildNoLine) {
  EXPECT_EQ(
      startup_command(pi, ClaudeModel::sonnet, Effort::low, false, Shell::bash, fake_permissions),
      Result<std::string>(error("Pi isn't installed.")));
  install(claude, "help");
  EXPECT_EQ(startup_command(claude, ClaudeModel::sonnet, Effort::low, false, Shell::bash,
                            failing_permissions),
            Result<std::string>(error("The safety settings could not be written.")));
}

TEST_F(StartLines, ResumeLines) {
  const std::string q_claude = install(claude, "help");
  const std::string q_codex = install(codex, "--search");
  const std::string q_pi = install(pi, "help");
  const std::string a = "0123abcd-ef", b = "9f3c2e10-aa";
  struct Case {
    Connector connector;
    Start start;
    std::string expected;
  };
  const Case cases[] = {
      {claude, Resume{a},
       q_claude + " --resume " + a + " --model sonnet --effort low --settings ask"},
      {claude, ForkAs{a, b},
       q_claude + " --resume " + a + " --fork-session --session-id " + b +
           " --model sonnet --effort low --settings ask"},
      {claude, Fork{a},
       q_claude + " --resume " + a + " --fork-session --model sonnet --effort low --settings ask"},
      {codex, Resume{a},
       q_codex + " resume " + a +
           " -c model_reasoning_effort=low --sandbox read-only --ask-for-approval never --search"},
      {codex, ForkAs{a, b},
       q_codex + " fork " + a +
           " -c model_reasoning_effort=low --sandbox read-only --ask-for-approval never --search"},
      {codex, Fork{a},
       q_codex + " fork " + a +
           " -c model_reasoning_effort=low --sandbox read-only --ask-for-approval never --search"},
      {pi, Resume{a}, q_pi + " --session " + a + " --thinking low --tools read,grep,find,ls"},
      {pi, ForkAs{a, b},
       q_pi + " --fork " + a + " --session-id " + b + " --thinking low --tools read,grep,find,ls"},
      {pi, Fork{a}, q_pi + " --fork " + a + " --thinking low --tools read,grep,find,ls"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected);
    const Result<std::string> line = resume_command(c.connector, ClaudeModel::sonnet, Effort::low,
                                                    false, Shell::bash, c.start, fake_permissions);
    ASSERT_TRUE(line.has_value()) << line.error();
    EXPECT_EQ(*line, c.expected);
  }
}

TEST_F(StartLines, ABadChatIdIsRefusedBeforeTheProgramIsLookedFor) {
  // Nothing is installed: the id check must come first.
  const std::string good = "0123abcd";
  const Start starts[] = {
      Resume{"0123abc"},      Resume{std::string(81, 'a')},
      Resume{"0123abcd_ef"},  Resume{"0123 abcd"},
      Resume{"abc;rm -rf ~"}, ForkAs{good, "bad id!"},
      ForkAs{"x", good},      Fork{"0123abcd'"},
      Resume{"ü0123abcd"},
  };
  for (const Start& start : starts) {
    EXPECT_EQ(resume_command(claude, ClaudeModel::sonnet, Effort::low, false, Shell::bash, start,
                             fake_permissions),
              Result<std::string>(error("That chat's id is not valid.")));
  }
}

TEST(ChatId, LengthAndCharacters) {
  EXPECT_TRUE(valid_chat_id("abcdefgh"));
  EXPECT_TRUE(valid_chat_id(std::string(80, 'Z')));
  EXPECT_TRUE(valid_chat_id("0123-ABCD-ef"));
  EXPECT_FALSE(valid_chat_id("abcdefg"));
  EXPECT_FALSE(valid_chat_id(std::string(81, '1')));
  EXPECT_FALSE(valid_chat_id("abcd_efgh"));
  EXPECT_FALSE(valid_chat_id("abcd.efgh"));
  EXPECT_FALSE(valid_chat_id(""));
}

TEST(PromptFlags, ChosenFromTheHelpText) {
  struct Case {
    Connector connector;
    std::string_view help;
    bool snapshot_off;
    std::optional<std::string> expected;
  };
  const Case cases[] = {
      {claude, "--append-system-prompt-file <f>", false, " --append-system-prompt-file 'p'"},
      {claude, "--append-system-prompt[-file] <f>", false, " --append-system-prompt-file 'p'"},
      {claude, "--append-system-prompt-file --system-prompt-snapshot", true,
       " --append-system-prompt-file 'p' --system-prompt-snapshot off"},
      {claude, "--append-system-prompt-file --system-prompt-snapshot", false,
       " --append-system-prompt-file 'p'"},
      {claude, "--append-system-prompt-file", true, " --append-system-prompt-file 'p'"},
      {claude, "--append-system-prompt <text>", false, std::nullopt},
      {claude, "--APPEND-SYSTEM-PROMPT-FILE", false, std::nullopt},
      {pi, "--append-system-prompt <text>", false, " --append-system-prompt 'p'"},
      {pi, "--system-prompt", false, std::nullopt},
      {codex, "--append-system-prompt-file --append-system-prompt", true, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.help));
    EXPECT_EQ(prompt_flags(c.connector, c.help, "'p'", c.snapshot_off), c.expected);
  }
}

TEST_F(StartLines, PromptFileOnlyWhereTheInstalledHelpOffersIt) {
  install(claude, "--append-system-prompt <text>");
  install(pi, "--append-system-prompt <text>");
  install(codex, "--append-system-prompt-file");
  EXPECT_FALSE(takes_prompt_file(claude));
  EXPECT_TRUE(takes_prompt_file(pi));
  EXPECT_FALSE(takes_prompt_file(codex));
  EXPECT_EQ(system_prompt_flags(pi, "/w/my prompt.md", false, Shell::bash),
            " --append-system-prompt " + shell::quote_arg(Shell::bash, "/w/my prompt.md"));
  EXPECT_EQ(system_prompt_flags(claude, "/w/p.md", false, Shell::bash), std::nullopt);
}

TEST_F(StartLines, NoHelpTextMeansNoOptionalFlags) {
  EXPECT_EQ(search_flag(codex), "");
  EXPECT_FALSE(takes_prompt_file(pi));
  EXPECT_EQ(system_prompt_flags(claude, "/w/p.md", true, Shell::bash), std::nullopt);
}

}  // namespace
}  // namespace lumivar::tool
