/*
 * Tests the rendering of a spooled meeting as markdown, its export to a chosen path and the
 * reading back of a picked transcript file. The rendering cases go through render and compare the
 * whole text, header included. The file cases run on ExportTest, whose temporary folder holds
 * config and logs and whose FakePanels returns the answer a test has set. A case writes its files,
 * sets panels_.answer, makes the call and then checks the result, the files on disk or the
 * recorded panel requests. Sign-in state and last user are fields read at call time.
 */
#include "db/user_db/spool/export.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/clock.h"
#include "core/env.h"
#include "core/json.h"
#include "db/user_db/host.h"
#include "db/user_db/plog.h"
#include "db/user_db/spool/spool.h"
#include "support/files.h"

namespace {

namespace fs = std::filesystem;
namespace spool = db::user_db::spool;
namespace plog = db::user_db::plog;

constexpr std::string_view header =
    "# Live meeting transcript\n\n"
    "> Recovered from the Brisvale transcript spool. Oldest first.\n\n";

// Shows the time as "t<ms>", so a case states which timestamp was shown.
std::optional<std::string> test_clock(std::int64_t ms) { return "t" + std::to_string(ms); }

// A spool text that does not parse fails the test but does not end it: the empty string returned
// then differs from the expected texts, which all start with the header. The streamed doc.error()
// is evaluated just when the check fails, so it is not asked of a parsed document.
std::string render(std::string_view spool_json, const spool::ClockText& clock = test_clock) {
  auto doc = core::json::parse(spool_json);
  EXPECT_TRUE(doc.has_value()) << doc.error();
  return doc ? spool::transcript_markdown(doc->root(), clock) : std::string();
}

// Sets TZ for the life of the object, then puts the previous value back.
class TimeZone {
 public:
  // TZ belongs to the whole process and the C library keeps its own parsed copy, so the tzset()
  // after the change is what makes later local time conversions see the new zone.
  explicit TimeZone(const char* tz) {
    // The old value is copied into a string because the pointer from getenv may stop being valid
    // once setenv replaces the variable.
    if (const char* old = std::getenv("TZ")) previous_ = old;
    ::setenv("TZ", tz, 1);
    ::tzset();
  }
  // A TZ that was not set before is removed again, so that the system's default zone applies as it
  // did. tzset() follows either branch.
  ~TimeZone() {
    if (previous_) {
      ::setenv("TZ", previous_->c_str(), 1);
    } else {
      ::unsetenv("TZ");
    }
    ::tzset();
  }
  TimeZone(const TimeZone&) = delete;
  TimeZone& operator=(const TimeZone&) = delete;

 private:
  std::optional<std::string> previous_;
};

TEST(TranscriptMarkdown, Lines) {
  struct Case {
    std::string_view name;
    std::string_view spool;
    std::string_view body;  // after the two header blocks
  };
  // A label is the text between a leading bracket and the first closing one, 1 to 24 bytes long
  // and without a line feed; otherwise the line is shown whole under Note. So "[R2]  Let's start"
  // at time 5 becomes "[R2 t5] Let's start". White space is dropped before the label and before
  // the words but kept at the end. A time counts only as a JSON integer that fits 64 signed bits:
  // 1.5e12 is written as a float and 18446744073709551615 is too large, so both show --:--.
  const Case cases[] = {
      {"only entries with a non-blank text",
       R"({"entries":[{"text":"   "},{"text":42},{"text":"hello"}]})", "[Note --:--] hello\n\n"},
      {"speaker label and time", R"({"entries":[{"text":"[R2]  Let's start","timestamp":5}]})",
       "[R2 t5] Let's start\n\n"},
      {"label right before the words", R"({"entries":[{"text":"[Speaker one]hi"}]})",
       "[Speaker one --:--] hi\n\n"},
      {"label of 24 bytes", R"({"entries":[{"text":"[abcdefghijklmnopqrstuvwx] x"}]})",
       "[abcdefghijklmnopqrstuvwx --:--] x\n\n"},
      {"label of 25 bytes is no label", R"({"entries":[{"text":"[abcdefghijklmnopqrstuvwxy] x"}]})",
       "[Note --:--] [abcdefghijklmnopqrstuvwxy] x\n\n"},
      {"label with a line feed is no label", R"({"entries":[{"text":"[a\nb] x"}]})",
       "[Note --:--] [a\nb] x\n\n"},
      {"empty label is no label", R"({"entries":[{"text":"[] hello"}]})",
       "[Note --:--] [] hello\n\n"},
      {"no closing bracket", R"({"entries":[{"text":"[R1 hello"}]})", "[Note --:--] [R1 hello\n\n"},
      {"the first closing bracket ends the label", R"({"entries":[{"text":"[R1] a] b"}]})",
       "[R1 --:--] a] b\n\n"},
      {"leading white space of any kind", R"({"entries":[{"text":" \u3000\t[R3] \u00a0x "}]})",
       "[R3 --:--] x \n\n"},
      {"time that is not an integer",
       R"({"entries":[{"text":"a","timestamp":1.5e12},{"text":"b","timestamp":"5"},{"text":"c","timestamp":null}]})",
       "[Note --:--] a\n\n[Note --:--] b\n\n[Note --:--] c\n\n"},
      {"time beyond 64 bits", R"({"entries":[{"text":"a","timestamp":18446744073709551615}]})",
       "[Note --:--] a\n\n"},
      {"negative time", R"({"entries":[{"text":"a","timestamp":-1}]})", "[Note t-1] a\n\n"},
      {"spool order, no sorting",
       R"({"entries":[{"text":"second","timestamp":9},{"text":"first","timestamp":1}]})",
       "[Note t9] second\n\n[Note t1] first\n\n"},
      {"elements that are not entries", R"({"entries":[1,"x",null,[],{"timestamp":3}]})", ""},
      {"no entries", R"({"title":"x"})", ""},
      {"entries not a list", R"({"entries":{"text":"x"}})", ""},
      {"empty list", R"({"entries":[]})", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(render(c.spool), std::string(header) + std::string(c.body));
  }
}

TEST(TranscriptMarkdown, TimeIsLocalHourAndMinuteOfTheComputer) {
  // 2024-06-10 14:05:30.250 UTC
  constexpr std::int64_t at = 1718028330250;
  const std::string_view spool =
      R"({"entries":[{"text":"[R2] Let's start","timestamp":1718028330250}]})";
  std::string utc_text;
  std::string india_text;
  {
    // UTC0 has offset 0, so these are the UTC hour and minute. The 30.25 seconds are cut off;
    // rounding would give 14:06.
    TimeZone tz("UTC0");
    EXPECT_EQ(spool::local_hour_minute(at), "14:05");
    EXPECT_EQ(spool::local_hour_minute(0), "00:00");
    // Needs rounding down to whole seconds: in C++ -1 / 1000 is 0, which would give 00:00 of the
    // next day.
    EXPECT_EQ(spool::local_hour_minute(-1), "23:59");  // the last millisecond of 1969
    utc_text = render(spool, spool::local_hour_minute);
  }
  {
    // In a POSIX TZ value the offset is what must be added to local time to get UTC, so -5:30 lies
    // east: 14:05 + 5:30 = 19:35.
    TimeZone tz("IST-5:30");
    EXPECT_EQ(spool::local_hour_minute(at), "19:35");
    india_text = render(spool, spool::local_hour_minute);
  }
  EXPECT_EQ(utc_text, std::string(header) + "[R2 14:05] Let's start\n\n");
  EXPECT_EQ(india_text, std::string(header) + "[R2 19:35] Let's start\n\n");
}

// Panels that answer what the test set and remember what they were asked.
class FakePanels final : public spool::TranscriptPanels {
 public:
  Result<std::optional<fs::path>> save_file(const spool::SavePanel& panel) override {
    saves.push_back(panel);
    return answer;
  }
  Result<std::optional<fs::path>> open_file(const spool::OpenPanel& panel) override {
    opens.push_back(panel);
    return answer;
  }

  // Shared by both panels and used for each call until a test changes it. It has three states: an
  // error, a value without a path (the user cancelled, also the start state) and a value with a
  // path.
  Result<std::optional<fs::path>> answer = std::optional<fs::path>();
  std::vector<spool::SavePanel> saves;
  std::vector<spool::OpenPanel> opens;
};

class ExportTest : public ::testing::Test {
 protected:
  // The lambdas capture this, so they see later changes to last_uid_ and signed_in_. The log gets
  // the addresses of env_ and clock_, which are therefore declared before it and destroyed after
  // it.
  ExportTest()
      : env_{{"XDG_CONFIG_HOME", (dir_.path() / "config").string()},
             {"HOME", (dir_.path() / "home").string()}},
        log_(plog::Options{.env = &env_,
                           .clock = &clock_,
                           .folder = dir_.path() / "logs",
                           .backend_url = [] { return std::string("https://api.example"); }}),
        spool_(spool::Options{.last_session_uid = [this] { return last_uid_; }}) {
    host_.env = &env_;
    host_.clock = &clock_;
    host_.persistence_log = &log_;
    host_.signed_in_uid = [this]() -> Result<std::string> {
      if (signed_in_) return *signed_in_;
      return error("Unauthorized");
    };
    fs::create_directories(spool_dir_);
  }

  // Drops the first field of each log line, up to the first space, so that the rest can be
  // compared word for word. A line without a space stays whole, as npos + 1 wraps to 0.
  std::vector<std::string> events() const {
    std::vector<std::string> out;
    for (const std::string& line : test_support::split_lines(
             test_support::read_file(dir_.path() / "logs" / "persistence.log")))
      out.push_back(line.substr(line.find(' ') + 1));
    return out;
  }

  Result<std::optional<fs::path>> export_meeting(std::string_view id) {
    return spool::export_transcript(host_, spool_, id, panels_, test_clock);
  }

  test_support::TempDir dir_{"bv-export"};
  fs::path spool_dir_ =
      dir_.path() / "config" / "io.brisvale.brisvale" / "profiles" / "user-1" / "spool";
  core::env::FakeEnv env_;
  core::clock::ManualClock clock_;
  plog::PersistenceLog log_;
  db::user_db::host::Host host_;
  std::optional<std::string> signed_in_ = "user-1";
  std::optional<std::string> last_uid_;
  spool::Spool spool_;
  FakePanels panels_;
};

TEST_F(ExportTest, WritesTheTranscriptWhereTheUserChoseAndKeepsTheSpool) {
  const std::string spooled =
      R"({"conversationId":"m-1","entries":[{"text":"[R1] hi","timestamp":7}]})";
  test_support::write_file(spool_dir_ / "m-1.json", spooled);
  const fs::path chosen = dir_.file("out.md");
  panels_.answer = std::optional<fs::path>(chosen);

  // Two layers to look through: the outer result tells a failure, the inner optional a cancelled
  // panel. The path may be read only after both checks.
  const auto exported = export_meeting("m-1");
  ASSERT_TRUE(exported.has_value()) << exported.error();
  ASSERT_TRUE(exported->has_value());
  EXPECT_EQ(**exported, chosen);
  EXPECT_EQ(test_support::read_file(chosen), std::string(header) + "[R1 t7] hi\n\n");
  struct stat st {};
  ASSERT_EQ(::stat(chosen.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  EXPECT_EQ(test_support::read_file(spool_dir_ / "m-1.json"), spooled);

  ASSERT_EQ(panels_.saves.size(), 1u);
  EXPECT_EQ(panels_.saves[0].suggested_name, "m-1-transcript.md");
  EXPECT_EQ(panels_.saves[0].filters, (std::vector<spool::FileFilter>{{"Markdown", {"md"}}}));

  // A file that is there already is replaced.
  test_support::write_file(chosen, std::string(10'000, 'x'));
  // The old content is 10,000 bytes, far longer than the new text, so writing over it without
  // cutting the file would leave a tail of x.
  ASSERT_TRUE(export_meeting("m-1").has_value());
  EXPECT_EQ(test_support::read_file(chosen), std::string(header) + "[R1 t7] hi\n\n");
}

TEST_F(ExportTest, CancelledPanelWritesNothing) {
  test_support::write_file(spool_dir_ / "m.json", R"({"conversationId":"m"})");
  panels_.answer = std::optional<fs::path>();
  const auto exported = export_meeting("m");
  ASSERT_TRUE(exported.has_value()) << exported.error();
  EXPECT_FALSE(exported->has_value());
  std::vector<std::string> top;
  // Lists the whole top level of the temporary folder, so neither a transcript nor a logs folder
  // may have appeared. The fixture itself made config.
  for (const auto& entry : fs::directory_iterator(dir_.path()))
    top.push_back(entry.path().filename());
  EXPECT_EQ(top, std::vector<std::string>{"config"});
  EXPECT_EQ(panels_.saves.size(), 1u);
}

TEST_F(ExportTest, Failures) {
  test_support::write_file(spool_dir_ / "broken.json", R"({"conversationId":)");
  test_support::write_file(spool_dir_ / "fine.json", R"({"conversationId":"fine"})");
  struct Case {
    std::string_view name;
    std::string id;
    Result<std::optional<fs::path>> answer;
    bool signed_in;
    std::string error;  // the whole text, or its beginning when it ends with "..."
    bool panel_shown;
  };
  // The rows follow the order in which the export gives up. Id, user, spool file and its JSON are
  // checked before the panel opens, so panel_shown is false for the first four; a bad answer and a
  // failed write can only come after it.
  const Case cases[] = {
      {"invalid id", "../fine", std::optional<fs::path>(), true, "invalid conversation id", false},
      {"nobody to spool for", "fine", std::optional<fs::path>(), false, "no user id to spool under",
       false},
      {"no spool file (merged already)", "gone", std::optional<fs::path>(), true,
       "read spool failed: No such file or directory", false},
      {"spool file not JSON", "broken", std::optional<fs::path>(), true, "parse spool failed: ...",
       false},
      {"panel answer that is no local path", "fine", error("not a local file path"), true,
       "not a local file path", true},
      {"folder of the chosen file missing", "fine",
       std::optional<fs::path>(dir_.path() / "missing" / "x.md"), true,
       "write transcript failed: No such file or directory", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The fixture is shared by the whole loop, so user, answer and record are set anew. last_uid_
    // stays empty, so a case without a signed-in user has no other id to fall back on.
    signed_in_ = c.signed_in ? std::optional<std::string>("user-1") : std::nullopt;
    panels_.answer = c.answer;
    panels_.saves.clear();
    const auto exported = export_meeting(c.id);
    ASSERT_FALSE(exported.has_value());
    // A reason worded by the parser is checked by its beginning. "parse spool failed: ..." loses
    // its last 3 characters, the message must start with the 20 that remain, and it must be longer
    // than 20 so that a reason follows.
    if (c.error.ends_with("...")) {
      EXPECT_TRUE(exported.error().starts_with(c.error.substr(0, c.error.size() - 3)))
          << exported.error();
      EXPECT_GT(exported.error().size(), c.error.size() - 3);
    } else {
      EXPECT_EQ(exported.error(), c.error);
    }
    EXPECT_EQ(panels_.saves.size(), c.panel_shown ? 1u : 0u);
  }
}

TEST_F(ExportTest, FileSetAsideByTheMergeIsStillExported) {
  test_support::write_file(spool_dir_ / "m.json.failed",
                           R"({"conversationId":"m","entries":[{"text":"kept","timestamp":1}]})");
  panels_.answer = std::optional<fs::path>(dir_.file("m.md"));
  const auto exported = export_meeting("m");
  ASSERT_TRUE(exported.has_value()) << exported.error();
  EXPECT_EQ(test_support::read_file(dir_.file("m.md")), std::string(header) + "[Note t1] kept\n\n");

  // The live spool file wins over a set-aside one.
  test_support::write_file(spool_dir_ / "m.json",
                           R"({"conversationId":"m","entries":[{"text":"newer","timestamp":2}]})");
  // Both files are there now. The output changes from "kept" to "newer", so the set-aside copy is
  // read just when no live file is found.
  ASSERT_TRUE(export_meeting("m").has_value());
  EXPECT_EQ(test_support::read_file(dir_.file("m.md")),
            std::string(header) + "[Note t2] newer\n\n");
}

TEST_F(ExportTest, PickAcceptsOnlyTranscriptNames) {
  struct Case {
    std::string file_name;
    bool accepted;
  };
  // The name must end with -transcript.md, in upper or lower case. Nothing needs to stand before
  // the hyphen, but the hyphen is needed and no further ending may follow.
  const Case cases[] = {
      {"meet_1-transcript.md", true}, {"MEETING-TRANSCRIPT.MD", true},
      {"-transcript.md", true},       {"notes.md", false},
      {"x-transcript.md.txt", false}, {"x-transcript.mdx", false},
      {"xtranscript.md", false},      {"\xff-transcript.md", false},  // not UTF-8
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file_name);
    const fs::path file = dir_.path() / "picked" / c.file_name;
    fs::create_directories(file.parent_path());
    test_support::write_file(file, "# Live meeting transcript\n");
    panels_.answer = std::optional<fs::path>(file);
    const auto picked = spool::pick_transcript_file(host_, spool_, panels_);
    if (c.accepted) {
      ASSERT_TRUE(picked.has_value()) << picked.error();
      ASSERT_TRUE(picked->has_value());
      EXPECT_EQ((*picked)->name, c.file_name);
      EXPECT_EQ((*picked)->markdown, "# Live meeting transcript\n");
    } else {
      ASSERT_FALSE(picked.has_value());
      EXPECT_EQ(picked.error(), "Pick a file named <meeting id>-transcript.md");
    }
  }
  ASSERT_FALSE(panels_.opens.empty());
  EXPECT_EQ(panels_.opens[0].filters,
            (std::vector<spool::FileFilter>{{"Brisvale transcript", {"md"}}}));
}

TEST_F(ExportTest, PickReadsUpToEightMebibytesAndRepairsTheText) {
  struct Case {
    std::string_view name;
    std::string content;
    std::optional<std::string> markdown;  // none: refused as too large
  };
  // The limit is inclusive: one byte more is refused as a whole, not cut. Bytes that are no UTF-8
  // become U+FFFD (ef bf bd): ff and fe give one each, while the unfinished sequence e2 82 gives
  // one for both bytes.
  const Case cases[] = {
      {"exactly 8 MiB", std::string(spool::max_picked_transcript_bytes, 'a'),
       std::string(spool::max_picked_transcript_bytes, 'a')},
      {"one byte more", std::string(spool::max_picked_transcript_bytes + 1, 'a'), std::nullopt},
      {"invalid UTF-8", "ok \xff\xfe end \xe2\x82", "ok \xef\xbf\xbd\xef\xbf\xbd end \xef\xbf\xbd"},
      {"empty", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path file = dir_.file("m-transcript.md");
    test_support::write_file(file, c.content);
    panels_.answer = std::optional<fs::path>(file);
    const auto picked = spool::pick_transcript_file(host_, spool_, panels_);
    if (c.markdown) {
      ASSERT_TRUE(picked.has_value()) << picked.error();
      ASSERT_TRUE(picked->has_value());
      // EXPECT_TRUE on the comparison keeps a failure short; EXPECT_EQ would print both texts of
      // up to 8 MiB.
      EXPECT_TRUE((*picked)->markdown == *c.markdown);
    } else {
      ASSERT_FALSE(picked.has_value());
      EXPECT_EQ(picked.error(), "That transcript file is too large to recover");
    }
  }
}

TEST_F(ExportTest, PickFailuresAndCancel) {
  fs::create_directories(dir_.path() / "folder-transcript.md");
  struct Case {
    std::string_view name;
    Result<std::optional<fs::path>> answer;
    std::optional<std::string> error;  // none: cancelled, no error
  };
  // Both paths end with -transcript.md, so these cases get past the name check and fail at the
  // read. The panel error comes back with its text unchanged.
  const Case cases[] = {
      {"cancelled", std::optional<fs::path>(), std::nullopt},
      {"panel error", error("not a local file path"), "not a local file path"},
      {"missing file", std::optional<fs::path>(dir_.file("gone-transcript.md")),
       "read transcript failed: No such file or directory"},
      {"a folder", std::optional<fs::path>(dir_.path() / "folder-transcript.md"),
       "read transcript failed: Is a directory"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    panels_.answer = c.answer;
    const auto picked = spool::pick_transcript_file(host_, spool_, panels_);
    if (c.error) {
      ASSERT_FALSE(picked.has_value());
      EXPECT_EQ(picked.error(), *c.error);
    } else {
      ASSERT_TRUE(picked.has_value()) << picked.error();
      EXPECT_FALSE(picked->has_value());
    }
  }
  // Neither a cancel nor a failed pick is logged; recover_file_picked stands for a file that was
  // read.
  EXPECT_TRUE(events().empty());
}

TEST_F(ExportTest, PickIsLoggedWithItsSizeAndNeedsNoSignedInUser) {
  signed_in_.reset();
  const fs::path file = dir_.file("m-transcript.md");
  test_support::write_file(file, "12345");
  panels_.answer = std::optional<fs::path>(file);
  ASSERT_TRUE(spool::pick_transcript_file(host_, spool_, panels_).has_value());

  last_uid_ = "user-1";
  clock_.advance(std::chrono::seconds(6));
  ASSERT_TRUE(spool::pick_transcript_file(host_, spool_, panels_).has_value());

  // The log holds hashes of the user id and the backend address, so the expected lines are built
  // with the same short_hash. bytes=5 is the length of "12345".
  const std::string origin = plog::short_hash("https://api.example");
  EXPECT_EQ(events(),
            (std::vector<std::string>{
                "event=recover_file_picked class=info uid=none origin=" + origin + " key=- bytes=5",
                "event=recover_file_picked class=info uid=" + plog::short_hash("user-1") +
                    " origin=" + origin + " key=- bytes=5"}));
}

// Fixes the field names and their order in the JSON. The raw string holds a backslash and an n, as
// the line feed must be escaped.
TEST(PickedTranscript, WrittenAsNameAndMarkdown) {
  EXPECT_EQ(core::json::write(spool::PickedTranscript{"a-transcript.md", "# x\n"}),
            R"({"name":"a-transcript.md","markdown":"# x\n"})");
}

}  // namespace
