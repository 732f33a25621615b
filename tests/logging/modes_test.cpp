#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <optional>
#include <string>

#include "log_fixture.h"

namespace {

using logging_test::mode_of;
using logging_test::TestLog;
namespace fs = std::filesystem;

// The logs hold account metadata: the folder is the owner's alone, and so are
// the files, whatever the umask and whatever an older version left behind.
TEST(modes, folder_is_0700_and_files_are_0600) {
  struct Case {
    std::string name;
    std::optional<unsigned> folder_before;  // nothing: folder missing
    std::optional<unsigned> file_before;    // nothing: file missing
  };
  const Case cases[] = {
      {"fresh", std::nullopt, std::nullopt},
      {"loose folder and file", 0755u, 0644u},
      {"open to all", 0777u, 0666u},
      {"already private", 0700u, 0600u},
      {"loose folder, no file", 0775u, std::nullopt},
  };
  // The loosest umask, so nothing is narrowed for the log.
  struct UmaskGuard {
    mode_t old = ::umask(0);
    ~UmaskGuard() { ::umask(old); }
  } umask_guard;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestLog t;
    if (c.folder_before) {
      fs::create_directories(t.folder());
      ASSERT_EQ(::chmod(t.folder().c_str(), *c.folder_before), 0);
    }
    if (c.file_before) {
      logging_test::write_file(t.file(), "old line\n");
      ASSERT_EQ(::chmod(t.file().c_str(), *c.file_before), 0);
    }
    t.log().initialize();
    EXPECT_EQ(mode_of(t.folder()), 0700u);
    EXPECT_EQ(mode_of(t.file()), 0600u);
    EXPECT_EQ(mode_of(t.folder() / "detailed-log-request"), 0600u);
    if (!c.folder_before) {
      // Parents the log creates are private too.
      EXPECT_EQ(mode_of(t.data_folder() / "Brisvale"), 0700u);
    }
  }
}

}  // namespace
