/*
 * Checks the text of audio log lines: the cleaned and shortened message, the time, run id and
 * session in front of it, and the header that opens a run. Most tests set the fixture's manual
 * clock, build or write a line, and split it again with parse_audio_line, so each part is compared
 * alone. The last two tests call the quoting and os-release helpers directly.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "log_fixture.h"
#include "logging/detail/audio_text.h"

namespace {

using logging_test::parse_audio_line;
using logging_test::TestAudioLog;
using std::chrono::nanoseconds;
using std::chrono::seconds;

std::string repeat(std::string_view piece, std::size_t times) {
  std::string out;
  for (std::size_t i = 0; i < times; ++i) out += piece;
  return out;
}

// The three UTF-8 bytes of U+2026, which count as one character.
const std::string ellipsis = "\xE2\x80\xA6";

TEST(audio_log_line, message_is_cleaned_and_cut_at_2000_characters) {
  struct Case {
    std::string name;
    std::string message;
    std::string expected;
  };
  const std::string smile = "\xF0\x9F\x98\x80";  // four bytes, one character
  // The limit counts characters, not bytes: 2000 two-byte characters take 4000 bytes and stay
  // uncut. Cleaning comes before counting, so 2001 line feeds become 2000 blanks and an ellipsis.
  // The explicit length 7 keeps the NUL inside the string, where a plain literal would end. A
  // message of 2000 letters plus an ellipsis has 2001 characters, so its last one is cut and an
  // ellipsis put in its place, giving the same text.
  const Case cases[] = {
      {"plain", "[audio-diag] device_changed", "[audio-diag] device_changed"},
      {"line breaks and NUL become blanks", std::string("a\nb\rc\0d", 7), "a b c d"},
      {"empty", "", ""},
      {"exactly 2000", repeat("a", 2000), repeat("a", 2000)},
      {"2001", repeat("a", 2001), repeat("a", 2000) + ellipsis},
      {"2500", repeat("x", 2500), repeat("x", 2000) + ellipsis},
      {"2000 two-byte characters are not cut", repeat("\xC3\xA9", 2000), repeat("\xC3\xA9", 2000)},
      {"2001 two-byte characters", repeat("\xC3\xA9", 2001), repeat("\xC3\xA9", 2000) + ellipsis},
      {"a four-byte character at the limit stays whole", repeat("a", 1999) + smile + "b",
       repeat("a", 1999) + smile + ellipsis},
      {"a message ending in the ellipsis itself", repeat("a", 2000) + ellipsis,
       repeat("a", 2000) + ellipsis},
      {"line breaks count as the blanks they become", repeat("\n", 2001),
       repeat(" ", 2000) + ellipsis},
      {"ill-formed bytes become U+FFFD", "bad \xFF\xC3 end", "bad \xEF\xBF\xBD\xEF\xBF\xBD end"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestAudioLog t;
    const auto parts = parse_audio_line(t.log().line(c.message));
    ASSERT_TRUE(parts.has_value());
    EXPECT_EQ(parts->message, c.expected);
    // What is written is the same line.
    t.log().write_message(c.message);
    const auto lines = t.file_lines();
    // The first write puts two header lines in front, so the message is the third line.
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[2], t.log().line(c.message));
  }
}

TEST(audio_log_line, prefix_is_utc_time_run_id_and_session) {
  TestAudioLog t;
  t.clock().set_wall(core::clock::WallTime{seconds{1'767'225'600} + nanoseconds{123'456'789}});
  const auto parts = parse_audio_line(t.log().line("[test] hello"));
  ASSERT_TRUE(parts.has_value());
  // The nanoseconds are cut to milliseconds, not rounded: .123456789 is shown as .123.
  EXPECT_EQ(parts->time, "2026-01-01T00:00:00.123Z");
  EXPECT_EQ(parts->run_id, "f555cd15");
  EXPECT_EQ(parts->session, "0");
  EXPECT_EQ(parts->message, "[test] hello");
}

TEST(audio_log_line, run_id_is_low_32_bits_of_unix_nanoseconds) {
  struct Case {
    std::string name;
    nanoseconds since_epoch;
    std::string expected;
  };
  // The fraction 123456789 is 0x075bcd15, and edfa0000 + 075bcd15 = f555cd15. At 2^32 nanoseconds
  // the id starts again from zero, so ids repeat about every 4.3 seconds and tell close runs apart
  // without being unique. Times before 1970 give zero, where plain truncation of -1 would give
  // ffffffff.
  const Case cases[] = {
      {"2026-01-01", seconds{1'767'225'600}, "edfa0000"},
      {"with a fraction", seconds{1'767'225'600} + nanoseconds{123'456'789}, "f555cd15"},
      {"the epoch", nanoseconds{0}, "00000000"},
      {"one nanosecond", nanoseconds{1}, "00000001"},
      {"all low bits set", nanoseconds{0xFFFF'FFFFLL}, "ffffffff"},
      {"wraps at 2^32", nanoseconds{0x1'0000'0000LL}, "00000000"},
      {"just past the wrap", nanoseconds{0x1'0000'0005LL}, "00000005"},
      {"before 1970", nanoseconds{-1}, "00000000"},
      {"long before 1970", -seconds{86'400 * 365}, "00000000"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestAudioLog t;
    t.clock().set_wall(core::clock::WallTime{c.since_epoch});
    EXPECT_EQ(t.log().run_id(), c.expected);
  }
}

TEST(audio_log_line, run_id_is_fixed_at_the_first_line_and_differs_between_runs) {
  TestAudioLog t;
  t.log().write_message("[test] first");
  // The clock moves between the lines, so an id worked out anew for each line would differ in the
  // second.
  t.clock().advance(std::chrono::milliseconds{1500});
  t.log().write_message("[test] second");
  const std::string run_id = t.log().run_id();
  for (const auto& line : t.file_lines()) {
    const auto parts = parse_audio_line(line);
    ASSERT_TRUE(parts.has_value());
    EXPECT_EQ(parts->run_id, run_id);
  }

  // The next launch, a moment later, writes into the same file with its own id.
  logging::AudioLog next({.env = &core::env::system_env(),
                          .clock = &t.clock(),
                          .log_folder = t.folder(),
                          .detailed_log = &t.detailed().log()});
  next.write_message("[test] next run");
  // The new log takes its id 1.5 seconds after the first one did. That is 1,500,000,000 ns, less
  // than 2^32, so the low 32 bits cannot coincide.
  EXPECT_NE(next.run_id(), run_id);
  const auto lines = t.file_lines();
  // Two header lines and two messages from the first run, then two header lines and one message
  // from the next, which puts the last line at index 6.
  ASSERT_EQ(lines.size(), 7u);
  EXPECT_EQ(parse_audio_line(lines[6])->run_id, next.run_id());
}

TEST(audio_log_line, capture_session_number_follows_registrations) {
  TestAudioLog t;
  t.log().write_message("[test] before any session");
  EXPECT_EQ(t.log().begin_capture_session(), 1u);
  t.log().write_message("[test] in session 1");
  EXPECT_EQ(t.log().begin_capture_session(), 2u);
  EXPECT_EQ(t.log().capture_session(), 2u);
  t.log().write_message("[test] in session 2");

  const auto lines = t.file_lines();
  ASSERT_EQ(lines.size(), 5u);
  // The two header lines and the first message come before any session and carry 0. Lines already
  // written keep their number when a new session begins.
  const std::string expected_sessions[] = {"0", "0", "0", "1", "2"};
  for (std::size_t i = 0; i < lines.size(); ++i) {
    SCOPED_TRACE(lines[i]);
    EXPECT_EQ(parse_audio_line(lines[i])->session, expected_sessions[i]);
  }
}

// The header as the shell and uname report the system.
std::string expected_first_header(const std::string& log_path_label) {
  // The shell reads the file and removes the quotes itself, so the expected name does not depend
  // on the parser under test. If the file is missing the name is empty.
  const std::string os_version =
      logging_test::run_command(". /etc/os-release 2>/dev/null; printf '%s\\n' \"$PRETTY_NAME\"");
  // The log runs inside the test process, so its pid is the one to expect.
  return "[audio-diag] log_opened version=" BRISVALE_VERSION " pid=" + std::to_string(::getpid()) +
         " os=linux arch=" + logging_test::run_command("uname -m") + " os_version=\"" + os_version +
         "\" kernel=\"" + logging_test::run_command("uname -r") +
         "\" debug_build=" + (BRISVALE_DEBUG_BUILD ? "true" : "false") +
         " log_path=" + log_path_label;
}

const std::string privacy_header =
    "[audio-diag] privacy=no_audio_transcripts_tokens_or_raw_device_ids; device names have owner "
    "names redacted";

TEST(audio_log_line, header_names_build_system_and_log_path) {
  struct Case {
    std::string name;
    logging_test::AudioSetup setup;
    std::string label;
  };
  // The label keeps the full path out of the header: inside the data folder the home part is shown
  // as ~, and for a folder elsewhere just the file name is left.
  const Case cases[] = {
      {"in the data folder", {}, "~/.local/share/Brisvale/logs/audio-diagnostics.log"},
      {"no log folder", {.has_folder = false}, "unavailable"},
      {"a folder outside the data folder",
       {.folder = std::filesystem::path(testing::TempDir()) / "elsewhere"},
       "audio-diagnostics.log"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestAudioLog t(c.setup);
    // Asks for the header without writing a line, so the case with no folder can be checked too.
    const auto header = t.log().header();
    EXPECT_EQ(header[0], expected_first_header(c.label));
    EXPECT_EQ(header[1], privacy_header);
  }
}

// Covers a whole file after one write; the two header lines must come first and appear once.
TEST(audio_log_line, first_line_of_a_run_is_preceded_by_the_header) {
  TestAudioLog t;
  t.log().write_message("[capture-pause] paused");
  EXPECT_EQ(t.file_messages(),
            (std::vector<std::string>{
                expected_first_header("~/.local/share/Brisvale/logs/audio-diagnostics.log"),
                privacy_header, "[capture-pause] paused"}));
}

TEST(audio_log_text, quoted_escapes_quotes_and_backslashes) {
  struct Case {
    std::string text;
    std::string expected;
  };
  // Quotes and backslashes each gain a backslash in front, so a quoted value's end stays
  // recognizable even when the text itself ends in a backslash. Empty text still gives a pair of
  // quotes.
  const Case cases[] = {
      {"", "\"\""},
      {"Debian GNU/Linux 12 (bookworm)", "\"Debian GNU/Linux 12 (bookworm)\""},
      {"say \"hi\"", "\"say \\\"hi\\\"\""},
      {"back\\slash\\", "\"back\\\\slash\\\\\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(logging::detail::quoted(c.text), c.expected);
  }
}

TEST(audio_log_text, os_release_pretty_name) {
  struct Case {
    std::string name;
    std::string text;
    std::optional<std::string> expected;
  };
  // An empty value is found and gives an empty string, while a missing key gives no value at all.
  // The key must match from the start of the line, so OLD_PRETTY_NAME does not count. Inside
  // double quotes a backslash escapes a quote or another backslash, and the last line may lack its
  // line feed.
  const Case cases[] = {
      {"double quoted", "NAME=\"Debian\"\nPRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\n",
       "Debian GNU/Linux 12 (bookworm)"},
      {"single quoted", "PRETTY_NAME='Fedora Linux 40'\n", "Fedora Linux 40"},
      {"bare word", "PRETTY_NAME=Arch\n", "Arch"},
      {"escaped quote and backslash", "PRETTY_NAME=\"My \\\"OS\\\" \\\\ 1\"\n", "My \"OS\" \\ 1"},
      {"no final line feed", "PRETTY_NAME=\"Alpine\"", "Alpine"},
      {"the later assignment wins", "PRETTY_NAME=\"Old\"\nPRETTY_NAME=\"New\"\n", "New"},
      {"empty value", "PRETTY_NAME=\n", ""},
      {"absent", "NAME=\"Debian\"\nID=debian\n", std::nullopt},
      {"a similar key is not it", "OLD_PRETTY_NAME=\"x\"\n", std::nullopt},
      {"empty file", "", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(logging::detail::os_release_pretty_name(c.text), c.expected);
  }
}

}  // namespace
