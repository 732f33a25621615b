// Opening tabs through the command's row: plain shell tabs, private and folder
// tabs that start a stand-in agent program with its start line, safety
// settings and instruction file, the launch options as the interface sends
// them, and the problems that leave a shell tab with a notice or fail the
// command without a tab.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <future>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "lumivar/agent/fixtures.h"
#include "lumivar/context/folder_name.h"
#include "lumivar/send/links.h"
#include "support/files.h"

namespace {

namespace fs = std::filesystem;
using agent_test::after;
using agent_test::created_id;
using agent_test::CreateTest;
using agent_test::has;
using agent_test::json_text;

// A launch is sent here without a connector, so the mode in it must have no effect: no launch
// record, no copy and no prompt folder.
TEST_F(CreateTest, a_shell_tab_starts_no_program_and_records_no_launch) {
  test_support::TempDir work;
  const std::string created = create(R"("shell":"bash","cwd":)" + json_text(work.path().string()) +
                                     R"(,"origin":"meeting-1","launch":{"modeId":"m1"})");
  const std::string id = created_id(created);
  ASSERT_TRUE(id.starts_with("lumivar-")) << created;
  // The prefix "lumivar-" has 8 characters and the rest 36, the length of a UUID in text form,
  // which gives 44.
  EXPECT_EQ(id.size(), 8u + 36u);
  // The whole answer is compared as text, so the order of the keys and the explicit nulls are part
  // of what the interface can rely on. A tab with a folder reports private as false, and the
  // origin comes back unchanged.
  EXPECT_EQ(created, "json " + std::string(R"({"id":")") + id +
                         R"(","shell":"bash","agent":null,"cwd":")" + work.path().string() +
                         R"(","exited":false,"title":null,"private":false,"origin":"meeting-1",)"
                         R"("notice":null})");
  EXPECT_FALSE(state_->launch(id).has_value());
  EXPECT_FALSE(state_->copy(id).has_value());
  EXPECT_TRUE(state_->get(id).has_value());
  // Nothing was written for an agent.
  EXPECT_FALSE(fs::exists(work_dir() / "prompts"));
}

TEST_F(CreateTest, the_folder_is_checked_before_a_tab_starts) {
  stand_in("pi", agent_test::pi_help);
  test_support::TempDir work;
  test_support::write_file(work.file("notes.txt"), "x");
  const std::string file = work.file("notes.txt").string();
  struct Case {
    std::string cwd;
    std::string answer;  // whole, or the start of the rejection
    bool whole;
  };
  // Blanks around a path are ignored when it is checked: " /x/notes.txt" is reported as not being
  // a folder rather than as not being a full path. Two blanks alone therefore count as no path at
  // all.
  const Case cases[] = {
      // The text as sent, blanks included, not the resolved path.
      {" " + file, "reject ' " + file + "' is not a folder", true},
      {(work.path() / "gone").string(), "reject Can't find '", false},
      {"relative", "reject 'relative' is not a full path", true},
      {"  ", "reject path is required", true},
  };
  for (const Case& c : cases) {
    // The same answers are expected with and without an agent, so the folder check must come
    // before anything specific to a program. The connector text carries its own trailing comma,
    // which keeps the JSON valid in both forms.
    for (const std::string connector : {"", R"("connector":{"kind":"pi"},)"}) {
      SCOPED_TRACE(c.cwd + " " + connector);
      const std::string got = create(connector + R"("shell":"bash","cwd":)" + json_text(c.cwd));
      if (c.whole) {
        EXPECT_EQ(got, c.answer);
      } else {
        // Just the start is compared, which leaves the wording of the reason after the path open.
        EXPECT_TRUE(got.starts_with(c.answer)) << got;
      }
    }
  }
  int tabs = 0;
  state_->for_each_tab([&](const lumivar::term::Session&) { ++tabs; });
  // Counted once after the loops, so a tab left behind by one of the eight rejected calls would
  // show up here.
  EXPECT_EQ(tabs, 0);
  EXPECT_FALSE(fs::exists(home_.path() / "pi.args"));
}

// Leaving out cwd is what makes the tab private: it then runs in the home folder and its chat is
// not saved.
TEST_F(CreateTest, a_private_pi_tab_keeps_its_chat_unsaved_and_gets_the_instructions) {
  stand_in("pi", agent_test::pi_help);
  const std::string created = create(
      R"("shell":"bash","connector":{"kind":"pi"},"launch":{"modeId":"general","modePrompt":"  Be brief.\n"})");
  const std::string id = created_id(created);
  ASSERT_FALSE(id.empty()) << created;
  EXPECT_NE(created.find(R"("agent":{"kind":"pi"},"cwd":)" + json_text(home_.path().string())),
            std::string::npos)
      << created;
  EXPECT_NE(created.find(R"("private":true)"), std::string::npos);
  EXPECT_TRUE(created.ends_with(R"("notice":null})")) << created;

  // The folder name is the digest of the mode key, which is the mode id, a line end and the
  // trimmed prompt. "  Be brief.\n" in mode general thus gives "general\nBe brief."; a key built
  // from the untrimmed prompt would lead to another folder.
  const fs::path instructions =
      work_dir() / "prompts" / lumivar::context::digest("general\nBe brief.") / "instructions.md";
  const std::vector<std::string> args = started_with("pi");
  // The flag that keeps the chat unsaved comes right after the line proper,
  // before the instruction file.
  EXPECT_EQ(args, (std::vector<std::string>{"--thinking", "medium", "--tools", "read,grep,find,ls",
                                            "--no-session", "--append-system-prompt",
                                            instructions.string()}));
  // The blank lines around the heading are part of the match, so the section must stand apart from
  // the text before it.
  const std::string text = test_support::read_file(instructions);
  EXPECT_NE(text.find("\n## Mode instructions\n\nBe brief.\n"), std::string::npos);

  const std::optional<lumivar::AgentLaunch> launch = state_->launch(id);
  ASSERT_TRUE(launch.has_value());
  // The recorded key is the same text that was digested for the folder name, so the launch can be
  // matched to its instruction file.
  EXPECT_EQ(launch->mode_key, "general\nBe brief.");
  EXPECT_TRUE(launch->command.ends_with(" --no-session --append-system-prompt '" +
                                        instructions.string() + "'"))
      << launch->command;
  EXPECT_TRUE(launch->command.starts_with("'" + (bin_.path() / "pi").string() + "' "))
      << launch->command;
  EXPECT_FALSE(state_->copy(id).has_value());
}

// Counterpart of the private tab: giving a folder turns private off and drops --no-session from
// the start line.
TEST_F(CreateTest, a_pi_tab_in_a_folder_saves_its_chat) {
  stand_in("pi", agent_test::pi_help);
  test_support::TempDir work;
  const std::string created = create(R"("shell":"bash","connector":{"kind":"pi"},"cwd":)" +
                                     json_text(work.path().string()));
  ASSERT_NE(created.find(R"("private":false)"), std::string::npos) << created;
  const std::vector<std::string> args = started_with("pi");
  EXPECT_FALSE(has(args, "--no-session"));
  // Without a launch the mode key is that of no mode and no prompt.
  EXPECT_EQ(after(args, "--append-system-prompt"),
            (work_dir() / "prompts" / lumivar::context::digest("general\n") / "instructions.md")
                .string());
}

TEST_F(CreateTest, the_mode_documents_go_into_the_instructions_of_a_mode_other_than_general) {
  stand_in("pi", agent_test::pi_help);
  // The callback below may run on another thread than the test, so the list it fills is locked on
  // both sides.
  std::mutex mutex;
  std::vector<std::string> asked;  // guarded by mutex
  lumivar::install_send_links(
      {.compose_sources = [&](std::string_view mode_id) -> Result<std::string> {
        std::lock_guard lock(mutex);
        // The id arrives as a view, so a string of its own is stored for the comparison at the
        // end.
        asked.emplace_back(mode_id);
        // Stands for documents that cannot be composed. The request is noted before the error is
        // returned, so "broken" still appears in the list of asked modes.
        if (mode_id == "broken") return error("no snapshot");
        return "Doc of " + std::string(mode_id);
      }});
  struct Case {
    std::string mode_id;  // the key's JSON
    std::string key;
    std::optional<std::string> documents;
  };
  // A null mode id falls back to general, and both give the key "general\n" and no documents. With
  // an empty prompt the key still ends in the line end, as in "m1\n".
  const Case cases[] = {
      {R"("m1")", "m1\n", "Doc of m1"},
      {R"("general")", "general\n", std::nullopt},
      {"null", "general\n", std::nullopt},
      // Documents that cannot be composed: the agent starts without them.
      {R"("broken")", "broken\n", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode_id);
    const std::string id = created_id(create(
        R"("shell":"bash","connector":{"kind":"pi"},"launch":{"modeId":)" + c.mode_id + "}"));
    ASSERT_FALSE(id.empty());
    const fs::path digest = lumivar::context::digest(c.key);
    const std::string text =
        test_support::read_file(work_dir() / "prompts" / digest / "instructions.md");
    ASSERT_FALSE(text.empty());
    // Compares presence with expectation in both directions, so a heading with no documents under
    // it fails as well.
    EXPECT_EQ(text.find("## Mode documents") != std::string::npos, c.documents.has_value());
    if (c.documents) {
      EXPECT_NE(text.find("\n## Mode documents\n\n" + *c.documents + "\n"), std::string::npos);
      // The documents are also kept in a file of their own under the same digest, there without
      // the heading and the added line ends.
      EXPECT_EQ(test_support::read_file(work_dir() / "documents" / digest / "sources.md"),
                *c.documents);
    }
  }
  // The installed callback refers to the mutex and the list of this test, so it is replaced before
  // they go out of scope.
  lumivar::install_send_links({});
  std::lock_guard lock(mutex);
  // Only modes other than "general" are asked for.
  EXPECT_EQ(asked, (std::vector<std::string>{"m1", "broken"}));
}

TEST_F(CreateTest, the_launch_options_choose_the_claude_line) {
  stand_in("claude", agent_test::claude_help);
  struct Case {
    std::string launch;  // the "launch" key's JSON, or empty for none
    std::string permission_mode;
    std::string model;
    std::string effort;
  };
  // In the array form the values go by position: mode id, prompt, model, effort, then the auto
  // switch. [null,"","opus","high"] stops before the switch, so auto mode applies, while a false
  // in fifth place gives "default". The short name "opus" is turned into a full model name;
  // "sonnet" and "haiku" are passed on as they are.
  const Case cases[] = {
      // No launch at all: the safer default mode; a launch that leaves the
      // option out: auto mode.
      {"", "default", "sonnet", "medium"},
      {"{}", "auto", "sonnet", "medium"},
      {"null", "default", "sonnet", "medium"},
      {R"({"claudeAuto":false,"claudeModel":"haiku","effort":"low"})", "default", "haiku", "low"},
      {R"({"unknownKey":1,"effort":"high"})", "auto", "sonnet", "high"},
      // The array form, missing trailing values taking their defaults.
      {R"([null,"","opus","high"])", "auto", "claude-opus-4-6", "high"},
      {R"([null,"","haiku","low",false,true])", "default", "haiku", "low"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.launch);
    test_support::TempDir work;
    // Clears the arguments recorded in the previous round, so that started_with() cannot return
    // those of an earlier case. Removing a file that does not exist is no error, which covers the
    // first round.
    fs::remove(home_.path() / "claude.args");
    // An empty launch adds no key at all, which must stay distinct from "{}": the former gives
    // permission mode "default", the latter "auto".
    const std::string created = create(R"("shell":"bash","connector":{"kind":"claude"},"cwd":)" +
                                       json_text(work.path().string()) +
                                       (c.launch.empty() ? "" : ",\"launch\":" + c.launch));
    const std::string id = created_id(created);
    ASSERT_FALSE(id.empty()) << created;
    const std::vector<std::string> args = started_with("claude");
    EXPECT_EQ(after(args, "--permission-mode"), c.permission_mode);
    EXPECT_EQ(after(args, "--model"), c.model);
    EXPECT_EQ(after(args, "--effort"), c.effort);
    // The value after the flag is a path, and the file it names must be there by the time the
    // program has started.
    EXPECT_TRUE(fs::exists(after(args, "--settings")));
    EXPECT_TRUE(fs::exists(after(args, "--append-system-prompt-file")));
    // A fresh chat keeps the prompt snapshot.
    EXPECT_FALSE(has(args, "--system-prompt-snapshot"));
    EXPECT_TRUE(state_->launch(id).has_value());
  }
}

TEST_F(CreateTest, malformed_arguments_are_refused_before_anything_starts) {
  stand_in("pi", agent_test::pi_help);
  const std::string launch = "reject invalid args `launch` for command `lumivar_term_create`: ";
  struct Case {
    std::string keys;
    std::string answer;
  };
  // An explicit null is not the same as leaving a key out: the prompt and the auto switch refuse
  // it, though each may be absent. A repeated key is refused too, instead of the last value
  // winning. The array with seven values is one longer than the longest accepted above.
  const Case cases[] = {
      {R"("launch":{"modePrompt":null})", launch + "invalid type: null, expected a string"},
      {R"("launch":{"claudeAuto":null})", launch + "invalid type: null, expected a boolean"},
      {R"("launch":{"effort":"max"})",
       launch + "unknown variant `max`, expected one of `low`, `medium`, `high`"},
      {R"("launch":{"claudeAuto":true,"claudeAuto":false})",
       launch + "duplicate field `claudeAuto`"},
      {R"("launch":[null,"","sonnet","medium",true,false,1])",
       launch + "invalid length 7, expected fewer elements in array"},
      {R"("launch":{},"connector":"pi")",
       "reject invalid args `connector` for command `lumivar_term_create`: invalid type: "
       "string \"pi\", expected struct Connector"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keys);
    // The last case brings a connector of its own. Adding the usual one as well would repeat the
    // key, and the answer would no longer be about the wrong type.
    const std::string connector =
        c.keys.find("connector") == std::string::npos ? R"("connector":{"kind":"pi"},)" : "";
    EXPECT_EQ(create(R"("shell":"bash",)" + connector + c.keys), c.answer);
  }
  // Calls the command directly to send an argument object without cols; the answer names the
  // absent key in a different form from the type errors above.
  EXPECT_EQ(call("lumivar_term_create", R"({"rows":24})"),
            "reject command lumivar_term_create missing required key cols");
  int tabs = 0;
  state_->for_each_tab([&](const lumivar::term::Session&) { ++tabs; });
  EXPECT_EQ(tabs, 0);
  EXPECT_FALSE(fs::exists(home_.path() / "pi.args"));
}

TEST_F(CreateTest, a_program_that_is_not_installed_leaves_a_shell_tab_with_the_reason) {
  test_support::TempDir work;
  const std::string created = create(R"("shell":"bash","connector":{"kind":"codex"},"cwd":)" +
                                     json_text(work.path().string()));
  const std::string id = created_id(created);
  ASSERT_FALSE(id.empty()) << created;
  // The tab keeps the program as its agent kind, but records no launch.
  EXPECT_NE(created.find(R"("agent":{"kind":"codex"})"), std::string::npos) << created;
  EXPECT_TRUE(created.ends_with(R"("notice":"Codex isn't installed."})")) << created;
  EXPECT_FALSE(state_->launch(id).has_value());
  std::shared_ptr<lumivar::term::Session> tab = state_->get(id).value();
  // The sum tells the result apart from the echoed input: the typed text holds "P=$((2+2))", and
  // "P=4" appears once the shell has evaluated it. The carriage return stands for the Enter key.
  ASSERT_TRUE(tab->write("echo P=$((2+2))\r").has_value());
  // The shell answers in its own time, so the recent output is polled instead of being read once.
  EXPECT_TRUE(tool_test::eventually(
      [&] { return tab->recent_output(4096).find("P=4") != std::string::npos; }));
}

TEST_F(CreateTest, an_unusable_work_folder_fails_an_agent_tab_but_not_a_shell_tab) {
  stand_in("pi", agent_test::pi_help);
  // The work folder cannot be made: a file stands where its parent belongs.
  test_support::write_file(home_.path() / ".brisvale", "x");
  const std::string got = create(R"("shell":"bash","connector":{"kind":"pi"})");
  // Either path may be named, depending on which level of the folder the creation stops at.
  EXPECT_TRUE(got.starts_with("reject create " + (home_.path() / ".brisvale").string()) ||
              got.starts_with("reject create " + work_dir().string()))
      << got;
  int tabs = 0;
  state_->for_each_tab([&](const lumivar::term::Session&) { ++tabs; });
  EXPECT_EQ(tabs, 0);
  // A plain shell needs no instruction files, so the same blocked work folder must not stop it.
  EXPECT_TRUE(created_id(create(R"("shell":"bash")")).starts_with("lumivar-"));
}

TEST_F(CreateTest, a_session_that_cannot_start_leaves_no_tab_and_no_launch) {
  stand_in("pi", agent_test::pi_help);
  // The agent part is valid here and the shell is what fails, so the error comes after the
  // instructions are written but before a tab is recorded.
  EXPECT_EQ(create(R"("shell":"powershell","connector":{"kind":"pi"})"),
            "reject PowerShell is not installed");
  int tabs = 0;
  state_->for_each_tab([&](const lumivar::term::Session&) { ++tabs; });
  EXPECT_EQ(tabs, 0);
  // What was written before the start stays.
  EXPECT_TRUE(fs::exists(work_dir() / "prompts" / lumivar::context::digest("general\n") /
                         "instructions.md"));
}

// The three calls share folder, mode and prompt, so they prepare the same instruction folder at
// the same time. None may fail or overwrite another's record because of that.
TEST_F(CreateTest, tabs_created_at_once_in_one_folder_are_all_recorded) {
  stand_in("claude", agent_test::claude_help);
  test_support::TempDir work;
  const std::string keys = R"("shell":"bash","connector":{"kind":"claude"},"cwd":)" +
                           json_text(work.path().string()) + R"(,"launch":{"modePrompt":"p"})";
  std::vector<std::future<std::string>> answers;
  for (int i = 0; i < 3; ++i) {
    // The launch policy forces separate threads; with the default policy the calls could be
    // deferred and run one after another in get(). The keys are captured by reference and outlive
    // the calls, since every result is fetched below.
    answers.push_back(std::async(std::launch::async, [&] { return create(keys); }));
  }
  std::vector<std::string> ids;
  for (auto& a : answers) ids.push_back(created_id(a.get()));
  // std::unique compares neighbours only, so equal ids must be brought together first. Two
  // rejected calls would also fail here, as both would give the same empty id.
  std::sort(ids.begin(), ids.end());
  EXPECT_EQ(std::unique(ids.begin(), ids.end()), ids.end());
  for (const std::string& id : ids) {
    SCOPED_TRACE(id);
    ASSERT_TRUE(id.starts_with("lumivar-"));
    ASSERT_TRUE(state_->get(id).has_value());
    const std::optional<lumivar::AgentLaunch> launch = state_->launch(id);
    ASSERT_TRUE(launch.has_value());
    // Without a mode id the key starts with general, so the prompt "p" gives "general\np" for each
    // of the tabs.
    EXPECT_EQ(launch->mode_key, "general\np");
  }
}

}  // namespace
