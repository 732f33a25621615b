/*
 * Runs a table of paths through logging::log_path_label and compares the labels: a path inside the
 * data folder appears under "~/.local/share/", one outside shrinks to its last component, and one
 * without such a component gives "unavailable".
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

#include "logging/logging.h"

namespace {

TEST(log_path_label, hides_the_home_folder) {
  const std::optional<std::filesystem::path> data = "/home/ana/.local/share";
  struct Case {
    std::string path;
    // With no data folder there is no inside, so even a path under /home/ana/.local/share gives
    // just its file name.
    std::optional<std::filesystem::path> data_folder;
    std::string label;
  };
  // Inside is judged on normalized whole components: "//" and "/./" vanish, while "shared" does
  // not match "share". The byte \xFF is not valid UTF-8 and comes out as the replacement
  // character, EF BF BD.
  const Case cases[] = {
      {"/home/ana/.local/share/Brisvale/logs/brisvale.log", data,
       "~/.local/share/Brisvale/logs/brisvale.log"},
      {"/home/ana/.local/share//Brisvale/./logs/brisvale.log", data,
       "~/.local/share/Brisvale/logs/brisvale.log"},
      {"/home/ana/.local/share/audio-diagnostics.log", data,
       "~/.local/share/audio-diagnostics.log"},
      {"/home/ana/.local/share", data, "~/.local/share/"},
      {"/srv/xdg/data/Brisvale/logs/brisvale.log", std::filesystem::path("/srv/xdg/data"),
       "~/.local/share/Brisvale/logs/brisvale.log"},
      // Outside the data folder: only the last component.
      {"/var/tmp/logs/brisvale.log", data, "brisvale.log"},
      {"/home/ana/.local/shared/x.log", data, "x.log"},  // a longer name is not inside
      {"/home/ana/.local/brisvale.log", data, "brisvale.log"},
      {"/home/ana/.local/share/Brisvale/logs/brisvale.log", std::nullopt, "brisvale.log"},
      {"relative/brisvale.log", data, "brisvale.log"},
      {"/var/tmp/logs/", data, "logs"},
      {"/var/tmp/logs/.", data, "logs"},
      {"/var/tmp/bad\xFF.log", data, "bad\xEF\xBF\xBD.log"},
      // No last component.
      {"/", data, "unavailable"},
      {"", data, "unavailable"},
      {".", data, "unavailable"},
      {"/var/tmp/..", data, "unavailable"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(logging::log_path_label(c.path, c.data_folder), c.label);
  }
}

}  // namespace
