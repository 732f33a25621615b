/*
 * Checks that lines written to the audio log are also copied to the detailed log when that one is
 * switched on, and that the audio log gives its folder and file private modes. The tests write
 * through log() of a TestAudioLog and then compare what file_messages() and detailed() read back.
 * An audio file opens with two header lines, so a test's own lines start at index 2.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "log_fixture.h"

namespace {

using logging_test::TestAudioLog;
namespace fs = std::filesystem;

TEST(audio_log_mirror, follows_the_detailed_log_switch) {
  for (const bool detailed_on : {false, true}) {
    SCOPED_TRACE(detailed_on ? "detailed logging on" : "detailed logging off");
    TestAudioLog t({.detailed_on = detailed_on});
    t.log().write("[audio-diag] device_selected name={}", "Built-in");
    // The session starts between the two writes, so the copies must carry cs=0 and then cs=1.
    t.log().begin_capture_session();
    t.log().write("[frontend-audio] health ok={}", true);

    // The audio log is written either way.
    const auto audio = t.file_messages();
    ASSERT_EQ(audio.size(), 4u);
    EXPECT_EQ(audio[2], "[audio-diag] device_selected name=Built-in");
    EXPECT_EQ(audio[3], "[frontend-audio] health ok=true");

    if (detailed_on) {
      const std::vector<std::string> expected = {
          "[audio-diag cs=0] [audio-diag] device_selected name=Built-in",
          "[audio-diag cs=1] [frontend-audio] health ok=true"};
      // Comparing the whole list also proves that the two header lines are not mirrored.
      EXPECT_EQ(logging_test::messages_of(t.detailed().file_lines()), expected);
      EXPECT_EQ(logging_test::messages_of(t.detailed().error_lines()), expected);
    } else {
      EXPECT_FALSE(fs::exists(t.detailed().file()));
      EXPECT_EQ(t.detailed().error_text(), "");
    }
  }
}

TEST(audio_log_mirror, mirror_is_neither_rate_limited_nor_cut) {
  TestAudioLog t({.detailed_on = true});
  const std::string long_tail(2500, 'y');
  // The clock stands still, so all 151 lines fall into one rate-limit window.
  for (int i = 0; i < 150; ++i) t.log().write("[test] line {}", i);
  t.log().write("[test] long {}", long_tail);

  const auto mirrored = logging_test::messages_of(t.detailed().file_lines());
  ASSERT_EQ(mirrored.size(), 151u);
  EXPECT_EQ(mirrored[149], "[audio-diag cs=0] [test] line 149");
  EXPECT_EQ(mirrored[150], "[audio-diag cs=0] [test] long " + long_tail);
  // The audio log itself kept only the window's 100 lines.
  EXPECT_EQ(t.file_messages().size(), 2u + 100u);
}

TEST(audio_log_mirror, mirror_line_is_cleaned_by_the_detailed_log) {
  TestAudioLog t({.detailed_on = true});
  t.log().write_message("[test] two\nlines");
  EXPECT_EQ(logging_test::messages_of(t.detailed().file_lines()),
            std::vector<std::string>{"[audio-diag cs=0] [test] two lines"});
  EXPECT_EQ(t.file_messages().back(), "[test] two lines");
}

TEST(audio_log_files, folder_and_file_are_private) {
  struct Case {
    std::string name;
    bool pre_existing;
    unsigned folder_mode_before;
    unsigned file_mode_before;
  };
  const Case cases[] = {
      {"created by the log", false, 0, 0},
      {"existing with open modes", true, 0755, 0644},
      {"existing and already private", true, 0700, 0600},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestAudioLog t;
    // The log opens its file at the first write, not when it is built, so modes set here are what
    // it finds.
    if (c.pre_existing) {
      fs::create_directories(t.folder());
      logging_test::write_file(t.file(), "earlier\n");
      // chmod gives the exact mode, whatever the umask made of the new folder and file.
      ASSERT_EQ(::chmod(t.folder().c_str(), c.folder_mode_before), 0);
      ASSERT_EQ(::chmod(t.file().c_str(), c.file_mode_before), 0);
    }
    t.log().write_message("[test] line");
    EXPECT_EQ(logging_test::mode_of(t.folder()), 0700u);
    EXPECT_EQ(logging_test::mode_of(t.file()), 0600u);
    EXPECT_EQ(t.log().log_path(), t.file());
  }
}

}  // namespace
