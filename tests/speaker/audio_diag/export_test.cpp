/*
 * Checks the export of audio logs into a time-stamped folder for the user to pass on.
 * `export_diagnostics` gets its log paths, parent folder, time and folder opener from the caller,
 * so the tests run in a temporary directory at a fixed time and open no real window. Log files
 * that do not exist are skipped, and an error comes back when none exists, no parent is given or
 * nothing can be copied. `export_parent` picks the parent from the environment and the folders on
 * disk.
 */
#include "speaker/audio_diag/export.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "speaker/support/audio_log_tail.h"
#include "support/files.h"

namespace {

namespace ad = speaker::audio_diag;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

const core::clock::WallTime noon{1'767'268'805s};  // 2026-01-01 12:00:05 UTC

TEST(audio_diagnostics_export, copies_the_logs_with_a_readme_and_opens_the_folder) {
  test_support::TempDir dir("bv-export");
  const fs::path logs = dir.path() / "logs";
  fs::create_directories(logs);
  test_support::write_file(logs / "audio-diagnostics.log", "audio\n");
  test_support::write_file(logs / "brisvale.log", "detail\n");
  const fs::path parent = dir.path() / "Downloads";
  fs::create_directories(parent);
  std::vector<fs::path> opened;
  // The rotated log `audio-diagnostics.1.log` is listed but was never written; it must be passed
  // over without failing the export.
  const auto exported =
      ad::export_diagnostics({.files = {logs / "audio-diagnostics.log",
                                        logs / "audio-diagnostics.1.log", logs / "brisvale.log"},
                              .parent = parent,
                              .now = noon,
                              .open_folder = [&](const fs::path& f) -> Status {
                                opened.push_back(f);
                                return {};
                              }});
  ASSERT_TRUE(exported.has_value()) << exported.error();
  const fs::path folder = parent / "Brisvale-audio-diagnostics-20260101-120005";
  EXPECT_EQ(*exported, folder.string());
  EXPECT_EQ(opened, std::vector<fs::path>{folder});
  EXPECT_EQ(test_support::read_file(folder / "audio-diagnostics.log"), "audio\n");
  EXPECT_EQ(test_support::read_file(folder / "brisvale.log"), "detail\n");
  EXPECT_FALSE(fs::exists(folder / "audio-diagnostics.1.log"));
  const std::string readme = test_support::read_file(folder / "README.txt");
  EXPECT_TRUE(
      readme.starts_with("Brisvale audio diagnostics\r\nApp version: 1.1.76\r\n"
                         "Exported (UTC): 2026-01-01T12:00:05Z\r\n\r\n"))
      << readme;
  EXPECT_TRUE(readme.ends_with("device ids are hashed.\r\n"));

  // A second export in the same second reuses the folder; an opener that fails is logged only.
  speaker_test::AudioLogTail log;
  const auto again = ad::export_diagnostics(
      {.files = {logs / "audio-diagnostics.log"},
       .parent = parent,
       .now = noon,
       .open_folder = [](const fs::path&) -> Status { return error("no handler"); }});
  // The files are already in place when the opener fails, so the caller still gets the folder
  // path.
  EXPECT_EQ(again.value_or(""), folder.string());
  EXPECT_EQ(log.messages(), (std::vector<std::string>{"[audio-diag] exported files=1 copied=1",
                                                      "[audio-diag] export_reveal_failed "
                                                      "error=no handler"}));
}

TEST(audio_diagnostics_export, failures) {
  test_support::TempDir dir("bv-export");
  const fs::path parent = dir.path() / "Downloads";
  fs::create_directories(parent);
  const auto none = ad::export_diagnostics(
      {.files = {dir.path() / "missing.log"}, .parent = parent, .now = noon});
  EXPECT_EQ(none.error(), "No audio diagnostics have been recorded yet.");
  // The check for logs comes before the folder is made, so a failed export leaves nothing behind
  // here.
  EXPECT_TRUE(fs::is_empty(parent));

  test_support::write_file(dir.path() / "brisvale.log", "x");
  // The log exists this time, so the error can only be about the empty parent.
  const auto nowhere =
      ad::export_diagnostics({.files = {dir.path() / "brisvale.log"}, .parent = {}, .now = noon});
  EXPECT_EQ(nowhere.error(), "Could not find a Downloads folder.");

  // A log that cannot be read is not copied: the folder and README stay.
  const fs::path locked = dir.path() / "audio-diagnostics.log";
  test_support::write_file(locked, "x");
  fs::permissions(locked, fs::perms::none);
  // Root reads files whatever their permission bits, so the copy would succeed and this case is
  // skipped for it.
  if (::geteuid() != 0) {
    const auto uncopied =
        ad::export_diagnostics({.files = {locked}, .parent = parent, .now = noon});
    EXPECT_EQ(uncopied.error(), "The diagnostics files could not be copied.");
    EXPECT_TRUE(fs::exists(parent / "Brisvale-audio-diagnostics-20260101-120005" / "README.txt"));
  }
}

// Walks through the choices by changing the disk between calls with the same environment: Desktop
// when there is no Downloads, then Downloads, then the configured folder ahead of both, and the
// home folder when all are gone.
TEST(audio_diagnostics_export, the_parent_folder) {
  test_support::TempDir dir("bv-export");
  const fs::path home = dir.path() / "home";
  fs::create_directories(home / "Desktop");
  // The configuration folder does not exist yet, which must count as no setting and not as an
  // error.
  core::env::FakeEnv env{{"HOME", home.string()},
                         {"XDG_CONFIG_HOME", (dir.path() / "cfg").string()}};
  EXPECT_EQ(ad::export_parent(env), home / "Desktop");
  fs::create_directories(home / "Downloads");
  EXPECT_EQ(ad::export_parent(env), home / "Downloads");
  fs::create_directories(dir.path() / "cfg");
  test_support::write_file(dir.path() / "cfg" / "user-dirs.dirs",
                           "# comment\nXDG_DOWNLOAD_DIR=\"$HOME/Fetched\"\n");
  // `$HOME` in the setting is expanded, and `Fetched` is returned although it was never created.
  EXPECT_EQ(ad::export_parent(env), home / "Fetched");
  fs::remove_all(home / "Downloads");
  fs::remove_all(home / "Desktop");
  // The setting has to go too, or it would still win over the home folder.
  fs::remove(dir.path() / "cfg" / "user-dirs.dirs");
  EXPECT_EQ(ad::export_parent(env), home);
}

}  // namespace
