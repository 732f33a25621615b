/*
 * Checks how a path and its lstat record become one row of the file browser, and how that row is
 * written as JSON. Most rows come from real items in a temporary folder, whose metadata is read by
 * a local helper and handed to entry_for together with an icon collection. Cases that are hard to
 * make on disk use a hand-filled stat record instead. The time conversion, the JSON writer and the
 * type-name lookup behind the rows are also tested alone.
 */
#include "lumivar/files/entry.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "lumivar/files/icons.h"
#include "support/files.h"

namespace {

namespace fs = std::filesystem;
using lumivar::files::FsEntry;

// Uses lstat, not stat, so a link is described by its own type and size. A failure is only
// recorded, because a fatal assertion can't be used in a function that returns a value.
struct stat lstat_of(const fs::path& path) {
  struct stat metadata {};
  EXPECT_EQ(::lstat(path.c_str(), &metadata), 0) << path;
  return metadata;
}

TEST(entry_for, names_types_and_keys_items) {
  test_support::TempDir dir("bv-lumivar-entry");
  const fs::path root = dir.path();
  test_support::write_file(root / ".bashrc", "abc");
  test_support::write_file(root / "Archive.TAR.GZ", "12345");
  test_support::write_file(root / "notes.", "");
  test_support::write_file(root / "report.pdf", "%PDF");
  fs::create_directory(root / "photos.jpg");
  fs::create_directory(root / ".config");
  fs::create_directory_symlink(root / "photos.jpg", root / "shots.lnk");
  struct Case {
    std::string name;
    bool is_dir;
    std::string type_name;
    std::string icon_key;
    bool hidden;
  };
  // Only the text after the last dot counts, in lower case for the key and upper case for the
  // type: Archive.TAR.GZ gives ext:gz and GZ File. A leading dot marks a hidden item and starts no
  // extension, and a trailing dot leaves an empty one. Folders ignore their extension, so
  // photos.jpg is keyed dir:.
  const Case cases[] = {
      {".bashrc", false, "File", "ext:", true},
      {"Archive.TAR.GZ", false, "GZ File", "ext:gz", false},
      {"notes.", false, "File", "ext:", false},
      {"report.pdf", false, "PDF File", "ext:pdf", false},
      {"photos.jpg", true, "File folder", "dir:", false},
      {".config", true, "File folder", "dir:", true},
      // A link to a folder is itself not a folder: its own size, its name's type.
      {"shots.lnk", false, "LNK File", "ext:lnk", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path path = root / c.name;
    const struct stat metadata = lstat_of(path);
    // A new collection for each case, so the emptiness check at the end of the loop speaks for
    // this item alone.
    lumivar::files::Icons icons;
    const FsEntry entry = lumivar::files::entry_for(path, metadata, icons);
    EXPECT_EQ(entry.name, c.name);
    EXPECT_EQ(entry.path, path.string());
    EXPECT_EQ(entry.is_dir, c.is_dir);
    EXPECT_EQ(entry.type_name, c.type_name);
    EXPECT_EQ(entry.icon_key, c.icon_key);
    EXPECT_EQ(entry.hidden, c.hidden);
    if (c.is_dir) {
      EXPECT_EQ(entry.size_bytes, std::nullopt);
    } else {
      EXPECT_EQ(entry.size_bytes, static_cast<std::uint64_t>(metadata.st_size));
    }
    // Whole milliseconds, with the rest of the nanoseconds cut off, not rounded.
    EXPECT_EQ(entry.modified_ms,
              metadata.st_mtim.tv_sec * 1000 + metadata.st_mtim.tv_nsec / 1'000'000);
    EXPECT_TRUE(icons.empty());
  }
  // The link's own size is the length of the text it points to.
  lumivar::files::Icons icons;
  EXPECT_EQ(
      lumivar::files::entry_for(root / "shots.lnk", lstat_of(root / "shots.lnk"), icons).size_bytes,
      (root / "photos.jpg").string().size());
}

TEST(entry_for, the_root_is_named_by_its_whole_path_and_a_bad_name_is_repaired) {
  lumivar::files::Icons icons;
  // The root has no last path component to use as a name, so the whole path stands in for it.
  const FsEntry root = lumivar::files::entry_for("/", lstat_of("/"), icons);
  EXPECT_EQ(root.name, "/");
  EXPECT_FALSE(root.hidden);
  // The path need not exist, because the metadata is supplied here: zeroed, then marked as a
  // regular file.
  struct stat file {};
  file.st_mode = S_IFREG | 0644;
  const FsEntry bad = lumivar::files::entry_for("/x/caf\xff.T\xffXT", file, icons);
  // Each byte that is not valid UTF-8 becomes U+FFFD (ef bf bd), so the name can be written as
  // JSON. The repaired extension still changes case around it: T and XT become t and xt in the
  // key.
  EXPECT_EQ(bad.name, "caf\xef\xbf\xbd.T\xef\xbf\xbdXT");
  EXPECT_EQ(bad.icon_key, "ext:t\xef\xbf\xbdxt");
  EXPECT_EQ(bad.type_name, "T\xef\xbf\xbdXT File");
}

TEST(epoch_ms, truncates_and_refuses_times_before_1970) {
  struct Case {
    struct timespec time;
    std::optional<std::int64_t> ms;
  };
  // 12 s and 1,500,000 ns is 12,001.5 ms and yields 12,001. The last row lies 1 ms before the
  // epoch and has no value, even though its nanosecond part is positive.
  const Case cases[] = {
      {{0, 0}, 0},
      {{1'700'000'000, 999'999'999}, 1'700'000'000'999},
      {{12, 1'500'000}, 12'001},
      {{-1, 999'000'000}, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.time.tv_sec);
    EXPECT_EQ(lumivar::files::epoch_ms(c.time), c.ms);
  }
}

TEST(fs_entry, writes_exactly_the_interface_keys_in_order) {
  const FsEntry file{.name = "a.pdf",
                     .path = "/x/a.pdf",
                     .is_dir = false,
                     .size_bytes = 12,
                     .modified_ms = 1'000,
                     .type_name = "PDF File",
                     .icon_key = "ext:pdf",
                     .hidden = false};
  EXPECT_EQ(core::json::write(file),
            R"({"name":"a.pdf","path":"/x/a.pdf","isDir":false,"sizeBytes":12,"modifiedMs":1000,)"
            R"("typeName":"PDF File","iconKey":"ext:pdf","hidden":false})");
  // Size and time are left unset here; they must appear as null, not be dropped from the record.
  const FsEntry folder{.name = ".d",
                       .path = "/.d",
                       .is_dir = true,
                       .type_name = "File folder",
                       .icon_key = "dir:",
                       .hidden = true};
  EXPECT_EQ(core::json::write(folder),
            R"({"name":".d","path":"/.d","isDir":true,"sizeBytes":null,"modifiedMs":null,)"
            R"("typeName":"File folder","iconKey":"dir:","hidden":true})");
  EXPECT_EQ(core::json::write(lumivar::files::Icons{}), "{}");
}

TEST(icons, type_names_are_cached_per_key_and_files_have_no_icon) {
  struct Case {
    std::string ext;
    bool is_dir;
    lumivar::icons::ShellInfo info;
  };
  // The last row repeats the first, so a second lookup must give the same answer after other keys
  // were asked for in between.
  const Case cases[] = {
      {"pdf", false, {"PDF File", std::nullopt}},
      {"", false, {"File", std::nullopt}},
      {"jpg", true, {"File folder", std::nullopt}},
      {"pdf", false, {"PDF File", std::nullopt}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ext);
    EXPECT_EQ(lumivar::icons::info_for_ext(c.ext, c.is_dir), c.info);
  }
  EXPECT_EQ(lumivar::icons::icon_for_file("/Users/ada/Desktop"), std::nullopt);
}

}  // namespace
