#include "staged_update/staged_update.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "support/files.h"

namespace {

namespace fs = std::filesystem;

TEST(staged_update, finish_from_args) {
  // An executable that is not in a stage folder: <dir>/install/bin/brisvale.
  struct Case {
    std::vector<std::string> args;
    std::optional<int> code;
    std::optional<std::string> note;  // written two levels above the executable
  };
  const Case cases[] = {
      {{"brisvale"}, std::nullopt, std::nullopt},
      {{"brisvale", "--autostart"}, std::nullopt, std::nullopt},
      {{"brisvale", "--mcp-stdio", "--finish-update"}, std::nullopt, std::nullopt},
      {{"brisvale", "--FINISH-UPDATE", "1.2.0", "7"}, std::nullopt, std::nullopt},
      // Malformed: exit 2 and no note.
      {{"brisvale", "--finish-update"}, 2, std::nullopt},
      {{"brisvale", "--finish-update", "1.2.0"}, 2, std::nullopt},
      {{"brisvale", "--finish-update", "1.2.0", ""}, 2, std::nullopt},
      {{"brisvale", "--finish-update", "1.2.0", "abc"}, 2, std::nullopt},
      {{"brisvale", "--finish-update", "1.2.0", "4294967296"}, 2, std::nullopt},
      {{"brisvale", "--finish-update", "1.2.0", "-1"}, 2, std::nullopt},
      {{"brisvale", "--finish-update", "1.2.0", "+"}, 2, std::nullopt},
      // Well formed, but this executable is not in a stage folder.
      {{"brisvale", "--finish-update", "1.2.0", "4294967295"},
       1,
       "update to 1.2.0 not applied: not run from a stage folder"},
      {{"brisvale", "--finish-update", "1.2.0", "+7", "REOPEN"},
       1,
       "update to 1.2.0 not applied: not run from a stage folder"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    test_support::TempDir dir("staged-update");
    fs::create_directories(dir.path() / "install" / "bin");
    const fs::path exe = dir.path() / "install" / "bin" / "brisvale";
    EXPECT_EQ(staged_update::finish_from_args(c.args, exe), c.code);
    const fs::path note = dir.path() / "install" / "last-error.txt";
    if (c.note) {
      EXPECT_EQ(test_support::read_file(note), *c.note);
    } else {
      EXPECT_FALSE(fs::exists(note));
    }
  }
}

TEST(staged_update, a_missing_stage_fails_and_writes_its_note) {
  test_support::TempDir dir("staged-update");
  const fs::path stage = dir.path() / "install" / "_update";
  fs::create_directories(stage / "1.2.0");
  const std::vector<std::string> args = {"brisvale", "--finish-update", "1.2.0", "12", "reopen"};
  EXPECT_EQ(staged_update::finish_from_args(args, stage / "1.2.0" / "brisvale"), 1);
  EXPECT_EQ(test_support::read_file(stage / "last-error.txt"),
            "update to 1.2.0 not applied: no stage folder");
  // Nothing else was touched.
  EXPECT_TRUE(fs::is_empty(stage / "1.2.0"));
}

TEST(staged_update, an_unknown_executable_fails_without_a_note) {
  const std::vector<std::string> args = {"brisvale", "--finish-update", "1.2.0", "12"};
  EXPECT_EQ(staged_update::finish_from_args(args, std::nullopt), 1);
  EXPECT_EQ(staged_update::finish(std::nullopt, false), error("no stage folder"));
}

}  // namespace
