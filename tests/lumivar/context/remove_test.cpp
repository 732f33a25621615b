/*
 * Checks which entries of a work folder remove_meeting_data deletes, which it leaves, and what it
 * reports. Matching depends on both the name and the kind of an entry: data folders must be real
 * folders and instruction files real files, so links under those names stay. The returned list
 * holds the entries that could not be removed, and an empty list also results when the folder
 * cannot be listed. Unremovable creates such a failure for a limited scope, after which a second
 * pass is expected to succeed.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "lumivar/context/files.h"
#include "support/files.h"

namespace {

namespace fs = std::filesystem;
using lumivar::context::remove_meeting_data;
using test_support::read_file;
using test_support::TempDir;
using test_support::write_file;

TEST(remove_meeting_data, removes_meeting_data_and_leaves_the_rest) {
  TempDir dir;
  const fs::path w = dir.path() / "work";
  const fs::path outside = dir.path() / "outside";
  fs::create_directories(outside / "kept");
  write_file(outside / "kept" / "file", "outside");
  write_file(outside / "CLAUDE.md", "outside");

  // Removed: data folders with their content, and the instruction files.
  for (const char* name : {"meeting-x", "general", "prompts", "documents", "meeting-"}) {
    fs::create_directories(w / name / "sub");
    write_file(w / name / "sub" / "f", "x");
  }
  // A link inside a removed folder goes, its target stays.
  fs::create_symlink(outside / "kept", w / "meeting-x" / "link");
  for (const char* name : {"CLAUDE.md", "AGENTS.md"}) write_file(w / name, "x");

  // Left alone: other kinds under those names, links, other entries.
  write_file(w / "general-notes", "x");
  // Right name, wrong kind: as a folder it must survive, and the next test covers the same name as
  // a file.
  fs::create_directories(w / "sources.md");  // a folder, not a file
  // The name has the meeting prefix, but the entry is a link, so neither it nor the folder behind
  // it may go.
  fs::create_symlink(outside / "kept", w / "meeting-y");
  fs::create_symlink(outside / "CLAUDE.md", w / "CLAUDE.md.link");
  fs::create_directories(w / "hooks");
  write_file(w / "profiles.remove", "");
  // Differs from a data folder in both letter case and kind, while GENERAL below is a folder and
  // differs in case alone.
  write_file(w / "Meeting-z", "x");
  fs::create_directories(w / "GENERAL");

  const std::vector<fs::path> left = remove_meeting_data(w);
  EXPECT_TRUE(left.empty());
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(w)) names.push_back(e.path().filename().string());
  // Directory iteration has no fixed order. Sorting goes by byte value, which puts the upper-case
  // names first in the expected list.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names,
            (std::vector<std::string>{"CLAUDE.md.link", "GENERAL", "Meeting-z", "general-notes",
                                      "hooks", "meeting-y", "profiles.remove", "sources.md"}));
  // The content is read through the real path, which shows that deletion went through neither the
  // link inside meeting-x nor the ones beside it.
  EXPECT_EQ(read_file(outside / "kept" / "file"), "outside");
  EXPECT_EQ(read_file(outside / "CLAUDE.md"), "outside");
}

TEST(remove_meeting_data, removes_each_instruction_file) {
  for (const char* name : {"CLAUDE.md", "AGENTS.md", "sources.md"}) {
    SCOPED_TRACE(name);
    TempDir dir;
    write_file(dir.file(name), "x");
    // The .bak neighbour shows that the whole name has to match, not just its beginning.
    write_file(dir.file(std::string(name) + ".bak"), "x");
    EXPECT_TRUE(remove_meeting_data(dir.path()).empty());
    EXPECT_FALSE(fs::exists(dir.file(name)));
    EXPECT_TRUE(fs::exists(dir.file(std::string(name) + ".bak")));
  }
}

TEST(remove_meeting_data, a_link_named_like_an_instruction_file_stays) {
  TempDir dir;
  write_file(dir.file("target"), "keep");
  fs::create_symlink(dir.file("target"), dir.file("AGENTS.md"));
  fs::create_symlink(dir.path() / "nowhere", dir.file("general"));  // dangling
  EXPECT_TRUE(remove_meeting_data(dir.path()).empty());
  EXPECT_TRUE(fs::is_symlink(dir.file("AGENTS.md")));
  // is_symlink looks at the link itself. fs::exists would follow it to the absent target and
  // return false even though the link is still there.
  EXPECT_TRUE(fs::is_symlink(dir.file("general")));
  EXPECT_EQ(read_file(dir.file("target")), "keep");
}

TEST(remove_meeting_data, names_with_invalid_utf8_are_matched_after_repair) {
  TempDir dir;
  // The byte 0xFF never occurs in valid UTF-8. Repair may serve the comparison only, since
  // deletion needs the original bytes to find the folder.
  const fs::path odd = dir.path() / "meeting-\xff";
  fs::create_directories(odd);
  EXPECT_TRUE(remove_meeting_data(dir.path()).empty());
  EXPECT_FALSE(fs::exists(odd));
}

// Makes the entries of `dir` unremovable: a read-only folder for an ordinary
// user; root ignores that, so for root the folder is marked immutable (where
// the file system allows it). Undone when the object goes away.
class Unremovable {
 public:
  explicit Unremovable(fs::path dir) : dir_(std::move(dir)) {
    if (::geteuid() != 0) {
      // Mode 0500 drops write permission, which removing an entry from a folder requires. The
      // entries themselves are not changed.
      held_ = ::chmod(dir_.c_str(), 0500) == 0;
      return;
    }
    held_ = set_immutable(true);
  }
  // Must undo the hold before the TempDir is cleaned up, so declare the lock after the TempDir. If
  // nothing was held, the folder is left as it is.
  ~Unremovable() {
    if (!held_) return;
    if (::geteuid() != 0) {
      ::chmod(dir_.c_str(), 0700);
    } else {
      set_immutable(false);
    }
  }
  // A copy would lift the hold when it went away, while the first object still counted on it.
  Unremovable(const Unremovable&) = delete;
  Unremovable& operator=(const Unremovable&) = delete;
  bool held() const { return held_; }

 private:
  // Reads the flags first and changes one bit, so other attributes of the folder survive. Returns
  // false if opening, reading or writing fails, which the constructor keeps as "not held".
  bool set_immutable(bool on) {
    const int fd = ::open(dir_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    int flags = 0;
    bool ok = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    if (ok) {
      flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
      ok = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    }
    ::close(fd);
    return ok;
  }

  fs::path dir_;
  bool held_ = false;
};

TEST(remove_meeting_data, reports_what_it_could_not_remove) {
  TempDir dir;
  fs::create_directories(dir.path() / "meeting-a" / "locked");
  write_file(dir.path() / "meeting-a" / "locked" / "f", "x");
  fs::create_directories(dir.path() / "general");
  std::vector<fs::path> left;
  {
    const Unremovable lock(dir.path() / "meeting-a" / "locked");
    // Without a real obstacle the expectations below would fail for the wrong reason, so the test
    // is skipped.
    if (!lock.held()) GTEST_SKIP() << "no way to make a folder unremovable here";
    left = remove_meeting_data(dir.path());
  }
  // The report names the top-level entry, meeting-a, not the nested folder that caused the
  // failure.
  EXPECT_EQ(left, std::vector<fs::path>{dir.path() / "meeting-a"});
  EXPECT_TRUE(fs::exists(dir.path() / "meeting-a" / "locked" / "f"));
  EXPECT_FALSE(fs::exists(dir.path() / "general"));  // the others still go
  // Once the obstacle is gone, the next pass removes it.
  EXPECT_TRUE(remove_meeting_data(dir.path()).empty());
  EXPECT_FALSE(fs::exists(dir.path() / "meeting-a"));
}

TEST(remove_meeting_data, an_unlistable_folder_gives_nothing) {
  TempDir dir;
  // An empty result therefore means that nothing was reported as left, not that the folder
  // existed.
  EXPECT_TRUE(remove_meeting_data(dir.path() / "missing").empty());
  write_file(dir.file("plain"), "x");
  EXPECT_TRUE(remove_meeting_data(dir.file("plain")).empty());
  EXPECT_EQ(read_file(dir.file("plain")), "x");
}

}  // namespace
