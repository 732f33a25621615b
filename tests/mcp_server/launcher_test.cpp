/*
 * Runs a table of executable paths through launcher_problem and checks which ones bring a warning,
 * and that the warning is one fixed text.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

#include "mcp_server/server.h"

namespace {

TEST(mcp_launcher, warning_only_for_places_that_go_away) {
  struct Case {
    // nullopt stands for a path that could not be found out; it expects no warning.
    std::optional<std::filesystem::path> exe;
    bool warned;
  };
  // The "/usr/../tmp" row holds only if ".." is resolved before the folders are compared.
  const Case cases[] = {
      {"/usr/bin/brisvale", false},
      {"/opt/Brisvale/brisvale", false},
      {"/home/u/.local/bin/brisvale", false},
      {"/home/u/src/brisvale/build/debug/brisvale", false},
      {"/tmp/.mount_BrisvaXyz/usr/bin/brisvale", true},
      {"/tmp/brisvale", true},
      {"/var/tmp/brisvale", true},
      {"/media/u/USB/brisvale", true},
      {"/run/media/u/USB/brisvale", true},
      {"/mnt/usb/brisvale", true},
      {"/tmpfiles/brisvale", false},  // compared folder by folder
      {"/mediaplayer/brisvale", false},
      {"/usr/../tmp/brisvale", true},
      {std::nullopt, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.exe.value_or("(unknown)").string());
    const std::optional<std::string> warning = mcp_server::server::launcher_problem(c.exe);
    EXPECT_EQ(warning.has_value(), c.warned);
    if (warning.has_value()) {
      EXPECT_EQ(*warning, mcp_server::server::launcher_warning);
      // Pins the length as well, since the line above would still pass if the shared constant were
      // edited.
      EXPECT_EQ(warning->size(), 181U);
    }
  }
}

}  // namespace
