/*
 * Pins down by literal cases which file names count as temporary and how a stat's modification
 * time becomes whole milliseconds.
 */
#include "mode_files/directory_watcher/temp_names.h"

#include <gtest/gtest.h>

namespace dw = mode_files::directory_watcher;

namespace {

TEST(TempNames, EditorAndToolTemporaries) {
  const struct {
    const char* name;
    bool temp;
  } cases[] = {{"#notes.md", true}, {"notes.md~", true}, {".a.ts.swp", true}, {".a.ts.swpx", true},
               {"x.tmp", true},     {"x.temp", true},    {"x.TMP", false},    {"x.Swp", false},
               {"notes.md", false}, {"", false},         {"a#b.md", false},   {"tmp", false},
               {"x.tmp.md", false}, {"~x.md", false}};
  // Case and position both count: x.TMP, a#b.md, x.tmp.md and ~x.md stay ordinary files.
  for (const auto& c : cases) EXPECT_EQ(dw::is_temp_file(c.name), c.temp) << c.name;
}

TEST(TempNames, ModifiedAtMillisecondsTruncatesNanoseconds) {
  struct stat info {};
  info.st_mtim.tv_sec = 1'700'000'000;
  info.st_mtim.tv_nsec = 999'999'999;
  EXPECT_EQ(dw::modified_at_ms(info), 1'700'000'000'999);
  // tv_nsec still holds 999'999'999 here; a time before 1970 gives 0, not a negative number.
  info.st_mtim.tv_sec = -5;
  EXPECT_EQ(dw::modified_at_ms(info), 0);
  info.st_mtim.tv_sec = 0;
  info.st_mtim.tv_nsec = 1'500'000;
  EXPECT_EQ(dw::modified_at_ms(info), 1);
}

}  // namespace
