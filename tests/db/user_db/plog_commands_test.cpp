// persistence_log_event as the interface calls it: the names it writes, the
// default class, the uid of the database opened last, and what never reaches the
// line.
#include "db/user_db/plog_commands.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/clock.h"
#include "core/env.h"
#include "db/user_db/connection.h"
#include "db/user_db/plog.h"
#include "support/files.h"

namespace {

namespace fs = std::filesystem;
namespace plog = db::user_db::plog;
namespace commands = db::user_db::plog_commands;

// The log's lines, each without its time.
std::vector<std::string> events(const fs::path& file) {
  std::vector<std::string> out;
  // A log nothing was written to has no file, which counts as no events. In the loop below, a line
  // without a blank is kept whole, because npos + 1 wraps round to 0.
  if (!fs::exists(file)) return out;
  for (const std::string& line : test_support::split_lines(test_support::read_file(file)))
    out.push_back(line.substr(line.find(' ') + 1));
  return out;
}

const std::string origin = plog::short_hash("https://api.example");

TEST(plog_commands, name_chars_keep_letters_digits_and_underscores) {
  struct Case {
    std::string_view text;
    std::size_t limit;
    std::string_view kept;
  };
  // The limit applies to what is left after dropping characters. In the last case, cutting to 20
  // first would keep the hyphen and leave 19 letters, ending in "s"; reducing first gives 20,
  // ending in "t".
  const Case cases[] = {
      {"db open!failed", 40, "dbopenfailed"},
      {"spool_written", 40, "spool_written"},
      {"a-b.c/d e\tf\n", 40, "abcdef"},
      {"caf\xc3\xa9_x", 40, "caf_x"},  // only ASCII letters
      {"!!!", 40, ""},
      {"", 20, ""},
      {"abcdefghij-klmnopqrstuvwxyz", 20, "abcdefghijklmnopqrst"},  // cut after reducing
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(commands::name_chars(c.text, c.limit), c.kept);
  }
}

TEST(plog_commands, writes_one_reduced_event_per_call) {
  test_support::TempDir dir("bv-plog-commands");
  core::env::FakeEnv env{{"XDG_DATA_HOME", (dir.path() / "data").string()}};
  core::clock::ManualClock clock;
  plog::PersistenceLog log(
      plog::Options{.env = &env, .clock = &clock, .folder = dir.path() / "logs", .backend_url = [] {
                      return "https://api.example";
                    }});
  const std::string uid_hash = plog::short_hash("user-42");

  struct Case {
    std::string event_name;
    std::optional<std::string> event_class;
    std::string uid;
    std::string detail;
    std::string line;
  };
  // Each part has its own limit: 40 characters for the name, 20 for the class and 200 for the
  // detail. An absent class becomes "info", but an empty one stays empty, while an empty uid is
  // written as "none". The clock never moves, yet no line is lost as a repeat because all four
  // texts differ.
  const Case cases[] = {
      {"db open!failed", std::nullopt, "user-42", "x",
       "event=dbopenfailed class=info uid=" + uid_hash + " origin=" + origin + " key=- x"},
      {"ui_error", "Main-Thread!", "", "two\nlines",
       "event=ui_error class=MainThread uid=none origin=" + origin + " key=- two lines"},
      {std::string(50, 'e'), std::string(30, 'c'), "user-42", "",
       "event=" + std::string(40, 'e') + " class=" + std::string(20, 'c') + " uid=" + uid_hash +
           " origin=" + origin + " key=- "},
      {"recovered", "", "", std::string(300, 'd'),
       "event=recovered class= uid=none origin=" + origin + " key=- " + std::string(200, 'd')},
  };
  // The list grows with the cases and is compared with the whole file after each call, so a second
  // line from one call or damage to an earlier line would show.
  std::vector<std::string> expected;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.event_name);
    commands::persistence_log_event_with(log, c.uid, c.event_name, c.event_class, c.detail);
    expected.push_back(c.line);
    EXPECT_EQ(events(dir.path() / "logs" / "persistence.log"), expected);
  }
  // The user id itself never reaches the file.
  EXPECT_EQ(test_support::read_file(dir.path() / "logs" / "persistence.log").find("user-42"),
            std::string::npos);
}

TEST(plog_commands, the_process_command_writes_with_the_uid_opened_last) {
  // The process-wide log writes below the data folder of the real environment.
  test_support::TempDir dir("bv-plog-process");
  // This has to come before the first event, or the process-wide log would write below the data
  // folder the process started with.
  ASSERT_EQ(::setenv("XDG_DATA_HOME", dir.path().c_str(), 1), 0);
  plog::set_backend_url_source([] { return std::string("https://api.example"); });
  const fs::path file = dir.path() / "Brisvale" / "logs" / "persistence.log";

  // The expected uid=none holds as long as nothing in this process has remembered a uid yet, so
  // this event must come before remember_uid.
  commands::persistence_log_event("before open", std::nullopt, "d1");
  // Remembering the uid directly gives the command what it needs without opening a database.
  db::user_db::connection::remember_uid("secret-user-id");
  commands::persistence_log_event("after open", std::string("warn"), "d2");
  EXPECT_EQ(events(file),
            (std::vector<std::string>{
                "event=beforeopen class=info uid=none origin=" + origin + " key=- d1",
                "event=afteropen class=warn uid=" + plog::short_hash("secret-user-id") +
                    " origin=" + origin + " key=- d2"}));
  EXPECT_EQ(test_support::read_file(file).find("secret-user-id"), std::string::npos);
  // The source belongs to the whole process, so an empty one is put back for whatever runs next.
  plog::set_backend_url_source({});
}

}  // namespace
