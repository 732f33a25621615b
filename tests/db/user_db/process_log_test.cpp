#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdlib>
#include <string>

#include "db/user_db/plog.h"
#include "support/files.h"

namespace {

namespace plog = db::user_db::plog;

// The process-wide log is built on first use from the real environment, so the
// case runs in a forked child (the "fast" death-test style) that sets the
// environment first; nothing else in this program uses the process-wide log.
TEST(process_log, writes_to_the_data_folder_with_the_registered_back_end) {
  test_support::TempDir dir("plog-process");
  const std::string data = (dir.path() / "data").string();
  EXPECT_EXIT(
      {
        ::setenv("XDG_DATA_HOME", data.c_str(), 1);
        plog::event("before_source", "info", "", "-", "x");
        plog::set_backend_url_source([] { return std::string("https://b.example"); });
        plog::event("after_source", "info", "u", "k", "y");
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), "");
  const std::string text =
      test_support::read_file(dir.path() / "data" / "Brisvale" / "logs" / "persistence.log");
  EXPECT_NE(text.find(" event=before_source class=info uid=none origin=none key=- x\n"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find(" event=after_source class=info uid=" + plog::short_hash("u") +
                      " origin=" + plog::short_hash("https://b.example") + " key=k y\n"),
            std::string::npos)
      << text;
}

}  // namespace
