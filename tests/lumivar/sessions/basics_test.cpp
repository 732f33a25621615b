// Chat ids, folder keys, the work-folder exclusion, titles, user texts, and the
// reading of JSON-lines files and chat-file folders.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/env.h"
#include "core/json.h"
#include "lumivar/sessions/fixtures.h"
#include "lumivar/sessions/json_lines.h"
#include "lumivar/sessions/session.h"
#include "lumivar/sessions/stores.h"
#include "lumivar/sessions/titles.h"
#include "support/files.h"

namespace lumivar::sessions {
namespace {
namespace fs = std::filesystem;
using fixtures::write_at;

// The cases stand on both sides of each length limit, so a bound moved by one fails here: 7 and 81
// bytes are refused, 8 and 80 are accepted. Accepted ids hold ASCII letters, digits and hyphens;
// an underscore, dot, space or slash makes the id invalid, so a relative path cannot pass as a
// chat id.
TEST(sessions_chat_id, valid_form) {
  struct Case {
    std::string id;
    bool valid;
  };
  const Case cases[] = {
      {"abcdefg", false},             // 7 bytes
      {"abcdefgh", true},             // 8
      {std::string(80, 'a'), true},   // 80
      {std::string(81, 'a'), false},  // 81
      {"0199a7b2-4c1d-7e00-9d3a-1f2e3d4c5b6a", true},
      {"ABC-def-123", true},
      {"abc_defgh", false},
      {"abc.defgh", false},
      {"abc defgh", false},
      {"abcdefg\xC3\xA9", false},  // non-ASCII letter
      {"../../etc/passwd", false},
      {"", false},
  };
  for (const Case& c : cases) {
    // Every case fails at the same source line, so the trace is what tells which input was wrong.
    SCOPED_TRACE(c.id);
    EXPECT_EQ(is_valid_chat_id(c.id), c.valid);
  }
}

// A key trims outer white space, turns backslashes into slashes, and drops the Windows long-path
// prefix and trailing slashes. For example, the long UNC form of server and share becomes
// //server/share, whichever slashes it was written with. The root folder loses its only slash and
// so has the same key as an empty string.
TEST(sessions_folder_key, normalisation) {
  struct Case {
    std::string folder;
    std::string key;
  };
  const Case cases[] = {
      {"/Users/ana/app", "/Users/ana/app"},
      {"/Users/ana/app/", "/Users/ana/app"},
      {"/Users/ana/app///", "/Users/ana/app"},
      {"  /Users/ana/app \t\n", "/Users/ana/app"},
      {"/Users/Ana/App", "/Users/Ana/App"},  // case kept
      {"C:\\work\\app\\", "C:/work/app"},
      {"\\\\?\\UNC\\server\\share", "//server/share"},
      {"//?/UNC/server/share", "//server/share"},
      {"\\\\?\\C:\\work", "C:/work"},
      {"/", ""},
      {"/a/./b/../c", "/a/./b/../c"},  // no resolution
      {"", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.folder);
    EXPECT_EQ(folder_key(c.folder), c.key);
  }
  // Folders are compared by key, so a trailing slash or leading space makes no difference but
  // letter case does. The app2 pair shows that the whole key must match, not just a common
  // beginning.
  EXPECT_TRUE(same_folder("/Users/ana/app/", " /Users/ana/app"));
  EXPECT_FALSE(same_folder("/Users/ana/app", "/users/ana/app"));
  EXPECT_FALSE(same_folder("/Users/ana/app", "/Users/ana/app2"));
}

// Exclusion covers the work folder and what lies below it, not its parent. The lumivar2 case
// begins with the same text but is a sibling, so a plain prefix comparison without a check for the
// separator would fail here.
TEST(sessions_stores, excludes_the_work_folder_and_below) {
  Stores stores;
  stores.work_dir = fs::path("/Users/ana/.brisvale/lumivar");
  struct Case {
    std::string folder;
    bool excluded;
  };
  const Case cases[] = {
      {"/Users/ana/.brisvale/lumivar", true},
      {"/Users/ana/.brisvale/lumivar/", true},
      {"/Users/ana/.brisvale/lumivar/meetings/m1", true},
      {"/Users/ana/.brisvale/lumivar2", false},
      {"/Users/ana/.brisvale", false},
      {"/Users/ana/app", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.folder);
    EXPECT_EQ(stores.excludes(c.folder), c.excluded);
  }
  // With no work folder set nothing is excluded, not even the path that was excluded above.
  stores.work_dir.reset();
  EXPECT_FALSE(stores.excludes("/Users/ana/.brisvale/lumivar"));
}

// A fake environment keeps the result independent of the machine's own variables. With HOME alone,
// each agent's store falls back to its usual place below HOME.
TEST(sessions_stores, locations_from_the_environment) {
  const core::env::FakeEnv plain{{"HOME", "/home/ana"}};
  const Stores defaults = Stores::for_env(plain, std::nullopt);
  EXPECT_EQ(defaults.claude_projects, fs::path("/home/ana/.claude/projects"));
  EXPECT_EQ(defaults.codex_home, fs::path("/home/ana/.codex"));
  EXPECT_EQ(defaults.pi_sessions, fs::path("/home/ana/.pi/agent/sessions"));
  EXPECT_FALSE(defaults.work_dir.has_value());

  // The variables are not used alike: the Claude one names a configuration folder, to which
  // projects is joined, while the Codex one is taken as it stands.
  const core::env::FakeEnv custom{{"HOME", "/home/ana"},
                                  {"CLAUDE_CONFIG_DIR", "/cfg/claude"},
                                  {"CODEX_HOME", "/cfg/codex"},
                                  {"PI_CODING_AGENT_SESSION_DIR", "/cfg/pi-sessions"}};
  const Stores moved = Stores::for_env(custom, fs::path("/w"));
  EXPECT_EQ(moved.claude_projects, fs::path("/cfg/claude/projects"));
  EXPECT_EQ(moved.codex_home, fs::path("/cfg/codex"));
  EXPECT_EQ(moved.pi_sessions, fs::path("/cfg/pi-sessions"));  // nothing joined
  EXPECT_EQ(moved.work_dir, fs::path("/w"));

  // An empty CLAUDE_CONFIG_DIR is still "set": its projects folder is relative.
  const core::env::FakeEnv empty_claude{{"HOME", "/home/ana"}, {"CLAUDE_CONFIG_DIR", ""}};
  EXPECT_EQ(Stores::for_env(empty_claude, std::nullopt).claude_projects, fs::path("projects"));
}

// The limit is 90 characters with the ellipsis included: 90 stay as they are, while 91 become 89
// plus the ellipsis.
TEST(sessions_titles, collapse_and_cut) {
  const std::string ninety(90, 'x');
  const std::string ninety_one(91, 'y');
  // 88 letters and 18 more characters make 106, so the cut applies. Keeping 89 would leave a space
  // at the end; once it is dropped, the title is 88 letters plus the ellipsis.
  const std::string cut_space = std::string(88, 'z') + " tail of the title";
  struct Case {
    std::string text;
    std::string title;
  };
  // The EM SPACE case splits its literal in two because b is a hex digit: written together, it
  // would be read as part of the escape before it.
  const Case cases[] = {
      {"  fix   the\tlogin\n\nbug  ", "fix the login bug"},
      {ninety, ninety},
      {ninety_one, std::string(89, 'y') + "\xE2\x80\xA6"},
      // The 89th character is a space: it is removed before the ellipsis.
      {cut_space, std::string(88, 'z') + "\xE2\x80\xA6"},
      // Characters, not bytes: 91 two-byte letters are cut to 89 of them.
      {[] {
         // 91 letters take 182 bytes here. A cut after 89 bytes would fall in the middle of a
         // letter, since 89 is odd.
         std::string s;
         for (int i = 0; i < 91; ++i) s += "\xC3\xA9";
         return s;
       }(),
       [] {
         std::string s;
         for (int i = 0; i < 89; ++i) s += "\xC3\xA9";
         return s + "\xE2\x80\xA6";
       }()},
      {"a\xE2\x80\x83"
       "b",
       "a b"},  // U+2003 EM SPACE is white space
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(title(c.text), c.title);
  }
}

// The result is the first text that is neither blank nor starts with an angle bracket once
// trimmed. Content may be a string or an array of blocks; a block needs no type, but its text must
// be a string, so the number 7 is passed over and the search goes on.
TEST(sessions_titles, user_text_of_message_content) {
  struct Case {
    std::string content;
    std::optional<std::string> text;
  };
  const Case cases[] = {
      {R"("  hello   there ")", "hello there"},
      {R"("<command-name>/clear</command-name>")", std::nullopt},
      {R"("   <ide_opened_file>x</ide_opened_file>")", std::nullopt},
      {R"("   ")", std::nullopt},
      {R"([{"type":"text","text":"  <system-reminder>x"},{"type":"text","text":"real question"}])",
       "real question"},
      {R"([{"type":"image"},{"text":7},{"text":"  "},{"text":"second"}])", "second"},
      {R"([{"type":"text","text":"<a>"},{"type":"tool_result"}])", std::nullopt},
      {R"({"text":"an object is no content"})", std::nullopt},
      {R"(42)", std::nullopt},
      {R"([])", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.content);
    Result<core::json::Document> doc = core::json::parse(c.content);
    // Stops before the document is used if the case's own JSON does not parse.
    ASSERT_TRUE(doc.has_value());
    EXPECT_EQ(user_text(doc->root()), c.text);
  }
}

// Seven lines go in and four values come out, in file order: the blank line, the plain words and
// the unfinished object are dropped. The carriage return does no harm, and the last line counts
// without a line feed.
TEST(sessions_json_lines, parses_each_line_and_skips_the_rest) {
  const std::vector<core::json::Document> values =
      json_lines("{\"a\":1}\r\n\nnot json\n[1,2]\n{\"cut\":\n\"caf\xE9\"\n{\"b\":2}");
  ASSERT_EQ(values.size(), 4u);
  EXPECT_EQ(values[0].root().find("a")->as_signed(), 1);
  EXPECT_EQ(values[1].root().size(), 2u);
  // The invalid byte became U+FFFD instead of losing the line.
  EXPECT_EQ(values[2].root().as_string(), "caf\xEF\xBF\xBD");
  EXPECT_EQ(values[3].root().find("b")->as_signed(), 2);
  EXPECT_TRUE(json_lines("").empty());
}

TEST(sessions_json_lines, head_reads_only_the_first_512_kib) {
  test_support::TempDir dir;
  // Line one fills the file to just under the limit; line two starts inside the
  // limit and ends after it, so it is cut and skipped; line three lies beyond.
  const std::string pad(head_bytes - 40, 'p');
  // The wrapper adds 10 bytes to the pad, so line one is head_bytes - 30 bytes long. Fewer than 30
  // bytes of the limit remain for line two, which is longer than that.
  const std::string first = R"({"pad":")" + pad + R"("})";
  write_at(dir.file("chat.jsonl"),
           {first, R"({"second":"xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx"})", R"({"third":true})"},
           1'000);
  const std::vector<core::json::Document> head = head_lines(dir.file("chat.jsonl"));
  // The cut record is no longer valid JSON, so it goes the way of any other unparseable line.
  ASSERT_EQ(head.size(), 1u);
  EXPECT_TRUE(head[0].root().find("pad").has_value());
  EXPECT_TRUE(head_lines(dir.file("missing.jsonl")).empty());
}

// Files that must not be listed get the time 9'000, later than those that count, so one let in by
// mistake would also upset the order.
TEST(sessions_json_lines, chat_files_of_a_folder_newest_first) {
  test_support::TempDir dir;
  write_at(dir.file("old.jsonl"), {"{}"}, 1'000);
  write_at(dir.file("new.jsonl"), {"{}"}, 5'000);
  write_at(dir.file("mid.jsonl"), {"{}"}, 3'000);
  write_at(dir.file("upper.JSONL"), {"{}"}, 9'000);  // extension is case-sensitive
  write_at(dir.file("notes.json"), {"{}"}, 9'000);
  write_at(dir.file(".jsonl"), {"{}"}, 9'000);                        // a dot name has no extension
  write_at(dir.file("nested/deep.jsonl"), {"{}"}, 9'000);             // no recursion
  fs::create_directory(dir.file("folder.jsonl"));                     // not a file
  // The link is listed with its target's time, which is why 3'000 appears twice below.
  fs::create_symlink(dir.file("mid.jsonl"), dir.file("link.jsonl"));  // a link to a file counts

  std::vector<std::string> names;
  std::vector<std::int64_t> times;
  for (const auto& [path, ms] : jsonl_files(dir.path())) {
    names.push_back(path.filename().string());
    times.push_back(ms);
  }
  ASSERT_EQ(names.size(), 4u);
  // The two middle names are not checked: mid and link have equal times, and their order is left
  // open.
  EXPECT_EQ(names[0], "new.jsonl");
  EXPECT_EQ(times, (std::vector<std::int64_t>{5'000, 3'000, 3'000, 1'000}));
  EXPECT_EQ(names[3], "old.jsonl");
  EXPECT_TRUE(jsonl_files(dir.file("missing")).empty());
}

// The trailing 123 shows that the part below a second is kept. Zero stands for an unknown time, as
// for a missing file.
TEST(sessions_json_lines, modified_ms_whole_milliseconds) {
  test_support::TempDir dir;
  write_at(dir.file("a.jsonl"), {"{}"}, 1'700'000'000'123);
  EXPECT_EQ(modified_ms(dir.file("a.jsonl")), 1'700'000'000'123);
  EXPECT_EQ(modified_ms(dir.file("missing")), 0);
  // Before the epoch is unknown.
  const timespec times[2] = {{.tv_sec = -5, .tv_nsec = 0}, {.tv_sec = -5, .tv_nsec = 0}};
  // Sets access and modification time to five seconds before the epoch; the answer must then be 0,
  // not -5'000.
  ASSERT_EQ(::utimensat(AT_FDCWD, dir.file("a.jsonl").c_str(), times, 0), 0);
  EXPECT_EQ(modified_ms(dir.file("a.jsonl")), 0);
}

}  // namespace
}  // namespace lumivar::sessions
