#include "lumivar/files/listing.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/files.h"

namespace {

namespace fs = std::filesystem;
using lumivar::files::FsEntry;
using lumivar::files::list_dir;

std::vector<std::string> names(const std::vector<FsEntry>& entries) {
  std::vector<std::string> out;
  for (const FsEntry& e : entries) out.push_back(e.name);
  return out;
}

// The folder's names in the order the system returns them.
std::vector<std::string> system_order(const fs::path& folder) {
  std::vector<std::string> out;
  DIR* dir = ::opendir(folder.c_str());
  EXPECT_NE(dir, nullptr);
  while (const dirent* item = ::readdir(dir)) {
    const std::string name = item->d_name;
    if (name != "." && name != "..") out.push_back(name);
  }
  ::closedir(dir);
  return out;
}

void make_files(const fs::path& folder, int count) {
  for (int i = 0; i < count; ++i) std::ofstream(folder / ("f" + std::to_string(i)));
}

TEST(list_dir, keeps_at_most_5000_items_and_says_when_more_followed) {
  struct Case {
    int files;
    std::size_t kept;
    bool truncated;
  };
  const Case cases[] = {{0, 0, false}, {5000, 5000, false}, {5001, 5000, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.files);
    test_support::TempDir dir("bv-lumivar-cap");
    make_files(dir.path(), c.files);
    const auto listing = list_dir(dir.path().string());
    ASSERT_TRUE(listing.has_value()) << listing.error();
    EXPECT_EQ(listing->entries.size(), c.kept);
    EXPECT_EQ(listing->truncated, c.truncated);
    EXPECT_TRUE(listing->icons.empty());
  }
}

TEST(list_dir, puts_folders_first_then_names_without_case_in_system_order) {
  test_support::TempDir dir("bv-lumivar-sort");
  const fs::path root = dir.path();
  for (const char* name :
       {"notes.TXT", "Notes.txt", "notes.txt", "alpha", "B", "\xc3\xa9t\xc3\xa9", "z", ".hidden",
        "\xc3\x84"
        "b",
        "\xc3\xa4"
        "a"}) {
    std::ofstream(root / name);
  }
  fs::create_directory(root / "zeta");
  fs::create_directory(root / "Beta");
  const auto listing = list_dir(root.string());
  ASSERT_TRUE(listing.has_value()) << listing.error();
  // The three "notes.txt" keep the order the system gave them.
  std::vector<std::string> notes;
  for (const std::string& name : system_order(root)) {
    if (name == "notes.TXT" || name == "Notes.txt" || name == "notes.txt") notes.push_back(name);
  }
  std::vector<std::string> expected = {"Beta", "zeta", ".hidden", "alpha", "B"};
  expected.insert(expected.end(), notes.begin(), notes.end());
  for (const char* name : {"z",
                           "\xc3\xa4"
                           "a",
                           "\xc3\x84"
                           "b",
                           "\xc3\xa9t\xc3\xa9"}) {
    expected.emplace_back(name);
  }
  EXPECT_EQ(names(listing->entries), expected);
}

TEST(sort_entries, is_stable_for_equal_lower_case_names) {
  std::vector<FsEntry> entries;
  for (const char* name : {"b", "A", "a", "B", "\xc4\xb0x", "i\xcc\x87x"}) {
    entries.push_back(FsEntry{.name = name});
  }
  entries.push_back(FsEntry{.name = "z", .is_dir = true});
  lumivar::files::sort_entries(entries);
  // U+0130 lower-cases to "i" and U+0307, like the name after it.
  EXPECT_EQ(names(entries),
            (std::vector<std::string>{"z", "A", "a", "b", "B", "\xc4\xb0x", "i\xcc\x87x"}));
}

TEST(list_dir, describes_the_folder_and_its_parent) {
  test_support::TempDir dir("bv-lumivar-parent");
  const fs::path root = fs::canonical(dir.path());
  fs::create_directory(root / "sub");
  fs::create_directory_symlink(root / "sub", root / "via-link");
  test_support::write_file(root / "sub" / "file.txt", "hello");
  const auto listing = list_dir("\"" + (root / "via-link").string() + "\"");
  ASSERT_TRUE(listing.has_value()) << listing.error();
  EXPECT_EQ(listing->path, (root / "sub").string());
  EXPECT_EQ(listing->parent, root.string());
  ASSERT_EQ(listing->entries.size(), 1u);
  EXPECT_EQ(listing->entries[0].path, (root / "sub" / "file.txt").string());
  EXPECT_EQ(listing->entries[0].size_bytes, 5u);

  const auto top = list_dir("/");
  ASSERT_TRUE(top.has_value()) << top.error();
  EXPECT_EQ(top->path, "/");
  EXPECT_EQ(top->parent, std::nullopt);
  const auto tmp = list_dir("/tmp");
  ASSERT_TRUE(tmp.has_value()) << tmp.error();
  EXPECT_EQ(tmp->parent, "/");
}

TEST(list_dir, answers_the_interface_texts_for_what_it_cannot_list) {
  test_support::TempDir dir("bv-lumivar-errors");
  const fs::path root = fs::canonical(dir.path());
  test_support::write_file(root / "file.txt", "x");
  fs::create_symlink(root / "file.txt", root / "link.txt");
  struct Case {
    std::string input;
    std::string error;
  };
  std::vector<Case> cases = {
      {(root / "file.txt").string(), "'" + (root / "file.txt").string() + "' is not a folder"},
      {(root / "link.txt").string(), "'" + (root / "file.txt").string() + "' is not a folder"},
      {(root / "nope").string(),
       "Can't find '" + (root / "nope").string() + "': No such file or directory (os error 2)"},
      {"Documents", "'Documents' is not a full path"},
      {"  ", "path is required"},
  };
  if (::geteuid() != 0) {
    fs::create_directory(root / "locked");
    fs::permissions(root / "locked", fs::perms::none);
    cases.push_back({(root / "locked").string(), "Can't open '" + (root / "locked").string() +
                                                     "': Permission denied (os error 13)"});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    const auto listing = list_dir(c.input);
    ASSERT_FALSE(listing.has_value());
    EXPECT_EQ(listing.error(), c.error);
  }
}

TEST(list_dir, writes_the_interface_record) {
  test_support::TempDir dir("bv-lumivar-json");
  const fs::path root = fs::canonical(dir.path());
  fs::create_directory(root / "d");
  ::timespec times[2] = {{0, UTIME_OMIT}, {1'700'000'000, 123'456'789}};
  ASSERT_EQ(::utimensat(AT_FDCWD, (root / "d").c_str(), times, 0), 0);
  const auto listing = list_dir(root.string());
  ASSERT_TRUE(listing.has_value()) << listing.error();
  EXPECT_EQ(core::json::write(*listing),
            R"({"path":")" + root.string() + R"(","parent":")" + root.parent_path().string() +
                R"(","entries":[{"name":"d","path":")" + (root / "d").string() +
                R"(","isDir":true,"sizeBytes":null,"modifiedMs":1700000000123,)"
                R"("typeName":"File folder","iconKey":"dir:","hidden":false}],"icons":{},)"
                R"("truncated":false})");
}

}  // namespace
