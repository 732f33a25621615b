/*
 * Checks the fixed facts about the three connectors (claude, codex and pi), how connectors and
 * agent options are read from and written to JSON, and where each program keeps its files. The
 * first part compares the lookup functions with a table, row by row. The JSON part pairs accepted
 * texts with refused ones, since a read gives back either a value or an error message. The folder
 * part passes a FakeEnv to the functions, so the results follow from the variables listed in the
 * case and not from the machine's own environment.
 */
#include "lumivar/tool/connector.h"

#include <gtest/gtest.h>

#include <string>

#include "core/json.h"
#include "lumivar/tool/stand_in.h"

namespace lumivar::tool {
namespace {

using core::env::FakeEnv;

using tool_test::claude;
using tool_test::codex;
using tool_test::pi;

TEST(ConnectorTable, ColumnsOfEachProgram) {
  struct Row {
    Connector connector;
    std::string_view program, display, package, hint, instructions;
  };
  const Row rows[] = {
      {claude, "claude", "Claude Code", "@anthropic-ai/claude-code",
       "npm install -g @anthropic-ai/claude-code", "CLAUDE.md"},
      {codex, "codex", "Codex", "@openai/codex", "npm install -g @openai/codex", "AGENTS.md"},
      {pi, "pi", "Pi", "pi-coding-agent",
       "npm install -g --ignore-scripts @earendil-works/pi-coding-agent", "AGENTS.md"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.program));
    EXPECT_EQ(program_name(row.connector), row.program);
    EXPECT_EQ(display_name(row.connector), row.display);
    EXPECT_EQ(package_text(row.connector), row.package);
    EXPECT_EQ(install_hint(row.connector), row.hint);
    EXPECT_EQ(instruction_file(row.connector), row.instructions);
  }
  // The size check is fatal because the next lines index the array. The order is checked as well
  // as the content.
  ASSERT_EQ(std::size(all_connectors), 3u);
  EXPECT_EQ(all_connectors[0], claude);
  EXPECT_EQ(all_connectors[1], codex);
  EXPECT_EQ(all_connectors[2], pi);
}

TEST(ConnectorJson, WritesTheKindObject) {
  EXPECT_EQ(core::json::write(claude), R"({"kind":"claude"})");
  EXPECT_EQ(core::json::write(codex), R"({"kind":"codex"})");
  EXPECT_EQ(core::json::write(pi), R"({"kind":"pi"})");
}

TEST(ConnectorJson, ReadsObjectsAndArraysAndRefusesTheRest) {
  struct Case {
    std::string_view json;
    std::optional<Connector> expected;
  };
  // The member "kind" decides and extra members are ignored. An array is read by position, so
  // ["claude"] works without the name, while a bare string is refused. Names are case-sensitive:
  // "Claude" fails where "claude" passes.
  const Case cases[] = {
      {R"({"kind":"codex"})", codex},
      {R"({"kind":"pi","other":1})", pi},
      {R"(["claude"])", claude},
      {R"("claude")", std::nullopt},
      {R"({"kind":"gemini"})", std::nullopt},
      {R"({"type":"claude"})", std::nullopt},
      {R"({"kind":"Claude"})", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.json));
    const Result<Connector> read = core::json::read_text<Connector>(c.json);
    if (c.expected) {
      ASSERT_TRUE(read.has_value()) << read.error();
      EXPECT_EQ(*read, *c.expected);
    } else {
      EXPECT_FALSE(read.has_value());
    }
  }
}

TEST(AgentOptionsJson, EffortAndModelTakeOnlyTheirWords) {
  EXPECT_EQ(core::json::write(Effort::medium), R"("medium")");
  EXPECT_EQ(core::json::write(ClaudeModel::opus), R"("opus")");
  // Comparing a Result with a plain value also fails when the read gave an error, so no separate
  // has_value check is needed.
  EXPECT_EQ(core::json::read_text<Effort>(R"("high")"), Effort::high);
  EXPECT_EQ(core::json::read_text<ClaudeModel>(R"("haiku")"), ClaudeModel::haiku);
  const Result<Effort> effort = core::json::read_text<Effort>(R"("max")");
  ASSERT_FALSE(effort.has_value());
  // The message for an unknown word has to name the accepted words; finding "low" in it stands for
  // that list.
  EXPECT_NE(effort.error().find("low"), std::string::npos) << effort.error();
  // A full model name is refused: the accepted texts are short words such as "opus".
  EXPECT_FALSE(core::json::read_text<ClaudeModel>(R"("claude-opus-4-6")").has_value());
}

TEST(AgentFolders, CodexHome) {
  struct Case {
    FakeEnv env;
    std::filesystem::path expected;
  };
  // A CODEX_HOME that is set but empty still counts as set, so the result is the empty path and
  // not "/home/u/.codex". The Claude and Pi folders below treat an empty variable as absent.
  Case cases[] = {
      {{{"CODEX_HOME", "/x"}, {"HOME", "/home/u"}}, "/x"},
      {{{"CODEX_HOME", ""}, {"HOME", "/home/u"}}, ""},
      {{{"HOME", "/home/u"}}, "/home/u/.codex"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(codex_home(c.env), c.expected);
  }
}

TEST(AgentFolders, ClaudeFilesFollowTheConfigFolderUnlessEmpty) {
  struct Case {
    FakeEnv env;
    std::filesystem::path credentials, account;
  };
  // The account file changes its place relative to the credentials. With a config folder both lie
  // inside it; without one the credentials are in "/home/u/.claude/" but the account file is
  // beside that folder, directly in the home.
  Case cases[] = {
      {{{"CLAUDE_CONFIG_DIR", "/cfg"}, {"HOME", "/home/u"}},
       "/cfg/.credentials.json",
       "/cfg/.claude.json"},
      {{{"CLAUDE_CONFIG_DIR", ""}, {"HOME", "/home/u"}},
       "/home/u/.claude/.credentials.json",
       "/home/u/.claude.json"},
      {{{"HOME", "/home/u"}}, "/home/u/.claude/.credentials.json", "/home/u/.claude.json"},
  };
  for (const Case& c : cases) {
    const ClaudeDirs dirs = claude_dirs(c.env);
    EXPECT_EQ(dirs.credentials, c.credentials);
    EXPECT_EQ(dirs.account, c.account);
  }
}

TEST(AgentFolders, PiFolder) {
  struct Case {
    FakeEnv env;
    std::filesystem::path expected;
  };
  // The variable names the agent folder itself: "/p" is used as it is, with no "agent" added,
  // whereas the default ends in ".pi/agent".
  Case cases[] = {
      {{{"PI_CODING_AGENT_DIR", "/p"}, {"HOME", "/home/u"}}, "/p"},
      {{{"PI_CODING_AGENT_DIR", ""}, {"HOME", "/home/u"}}, "/home/u/.pi/agent"},
      {{{"HOME", "/home/u"}}, "/home/u/.pi/agent"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(pi_dir(c.env), c.expected);
  }
}

}  // namespace
}  // namespace lumivar::tool
