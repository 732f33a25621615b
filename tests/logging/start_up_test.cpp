/*
 * Checks what the log puts down when a session starts: the header lines, the request file and the
 * folder they lie in. Expected headers are built from the same build macros and process id that
 * the test binary has, then compared with the messages in the log file and on standard error. The
 * switch value and the folder given to the fixture decide which of these outputs may appear.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "log_fixture.h"

namespace {

using logging_test::TestLog;
namespace fs = std::filesystem;

// The first header line as this build writes it, for the given log_path label.
std::string header_line(const std::string& kind, const std::string& label) {
  // The version macro must be a string literal, since it is joined to its neighbours by literal
  // concatenation. The pid is that of the test process, because the log runs inside it.
  return "[diagnostics] " + kind +
         " version=" BRISVALE_VERSION " pid=" + std::to_string(::getpid()) +
         " os=linux arch=" + logging_test::run_command("uname -m") +
         " debug_build=" + (BRISVALE_DEBUG_BUILD ? "true" : "false") + " log_path=" + label;
}

const std::string privacy_line =
    "[diagnostics] privacy=no_audio_samples_transcripts_or_tokens; device/account/app metadata "
    "may appear; review before sharing";
// Expected from initialize() but not from write_session_header(), which ends after the privacy
// line.
const std::string note_line =
    "[diagnostics] note=if Brisvale was already running, this launch hands over and the running "
    "app starts detailed logging";

TEST(session_header, two_lines_with_the_path_label) {
  struct Case {
    std::string name;
    logging_test::LogSetup setup;
    std::string kind;
    std::string label;
  };
  // The kind is passed through as given, while the label depends on the folder alone: a path below
  // the home folder is shortened to ~, and having no folder gives "unavailable".
  const Case cases[] = {
      {"inside the data folder", {}, "session_start", "~/.local/share/Brisvale/logs/brisvale.log"},
      {"relaunch kind", {}, "enabled_by_relaunch", "~/.local/share/Brisvale/logs/brisvale.log"},
      {"no log folder", {.has_folder = false}, "session_start", "unavailable"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestLog t(c.setup);
    t.log().write_session_header(c.kind);
    EXPECT_EQ(logging_test::messages_of(t.error_lines()),
              (std::vector<std::string>{header_line(c.kind, c.label), privacy_line}));
  }
}

TEST(session_header, folder_outside_the_data_folder_shows_only_the_file_name) {
  // Declared before the log so that it is destroyed after it; the folder outlives the log that
  // writes there.
  logging_test::TempDir elsewhere;
  TestLog t({.folder = elsewhere.path() / "logs"});
  t.log().write_session_header("session_start");
  EXPECT_EQ(logging_test::messages_of(t.file_lines()),
            (std::vector<std::string>{header_line("session_start", "brisvale.log"), privacy_line}));
}

TEST(session_header, nothing_while_off) {
  TestLog t({.switch_value = "no"});
  t.log().write_session_header("session_start");
  EXPECT_TRUE(t.error_text().empty());
  // Being off must also leave the folder uncreated, not just empty.
  EXPECT_FALSE(fs::exists(t.folder()));
}

TEST(initialize, when_on_leaves_the_request_and_writes_the_header) {
  TestLog t;
  t.log().initialize();

  const fs::path request = t.folder() / "detailed-log-request";
  // The content is compared whole, so pid 1234 must be stored as exactly four characters.
  EXPECT_EQ(logging_test::read_file(request), std::to_string(::getpid()));  // no line end
  EXPECT_EQ(logging_test::mode_of(request), 0600u);
  EXPECT_EQ(logging_test::mode_of(t.folder()), 0700u);
  const std::vector<std::string> expected = {
      header_line("session_start", "~/.local/share/Brisvale/logs/brisvale.log"), privacy_line,
      note_line};
  // File and standard error must carry the same three messages in the same order.
  EXPECT_EQ(logging_test::messages_of(t.file_lines()), expected);
  EXPECT_EQ(logging_test::messages_of(t.error_lines()), expected);
  // Nothing else lies in the folder (no temporary file left behind).
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(t.folder()))
    names.push_back(entry.path().filename().string());
  // Directory iteration has no fixed order, so the names are sorted before the comparison.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"brisvale.log", "detailed-log-request"}));
}

TEST(initialize, when_off_writes_nothing) {
  // An unset switch and an explicit "0" both count as off, and neither may create even the data
  // folder.
  for (const auto& value : {std::optional<std::string>{}, std::optional<std::string>{"0"}}) {
    SCOPED_TRACE(value.value_or("<unset>"));
    TestLog t({.switch_value = value});
    t.log().initialize();
    EXPECT_FALSE(fs::exists(t.data_folder()));
    EXPECT_TRUE(t.error_text().empty());
  }
}

TEST(initialize, without_a_folder_writes_the_header_to_standard_error_only) {
  TestLog t({.has_folder = false});
  t.log().initialize();
  EXPECT_EQ(logging_test::messages_of(t.error_lines()),
            (std::vector<std::string>{header_line("session_start", "unavailable"), privacy_line,
                                      note_line}));
  // Having no log folder must not make the log fall back to creating one in the data folder.
  EXPECT_FALSE(fs::exists(t.data_folder()));
}

}  // namespace
