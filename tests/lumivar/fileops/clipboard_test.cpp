// The file clipboard: copy, cut and paste sequences on temporary folders.
#include "lumivar/fileops/clipboard.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/json.h"
#include "lumivar/fileops/fixtures.h"
#include "support/files.h"

namespace {

namespace fs = std::filesystem;
namespace fo = lumivar::fileops;
using fileops_test::Folder;
using fileops_test::names_in;

class FileClipboard : public ::testing::Test {
 protected:
  void SetUp() override { fo::platform::clipboard_clear(); }
  void TearDown() override { fo::platform::clipboard_clear(); }
};

TEST_F(FileClipboard, starts_empty) {
  EXPECT_EQ(core::json::write(fo::platform::clipboard_get()), R"({"paths":[],"cut":false})");
}

TEST_F(FileClipboard, holds_the_resolved_display_texts) {
  Folder d;
  test_support::write_file(d / "a.txt", "");
  fs::create_symlink(d / "nowhere", d / "dangling");
  ASSERT_TRUE(fo::set_files({d.text("a.txt") + " ", "\"" + d.text("dangling") + "\""}, true));
  EXPECT_EQ(fo::platform::clipboard_get(),
            (fo::ClipboardFiles{{d.text("a.txt"), d.text("dangling")}, true}));
  // Temporary paths hold nothing JSON escapes.
  EXPECT_EQ(
      core::json::write(fo::platform::clipboard_get()),
      R"({"paths":[")" + d.text("a.txt") + R"(",")" + d.text("dangling") + R"("],"cut":true})");
}

TEST_F(FileClipboard, a_failed_set_keeps_what_it_held) {
  Folder d;
  test_support::write_file(d / "a.txt", "");
  ASSERT_TRUE(fo::set_files({d.text("a.txt")}, false));
  const Status empty = fo::set_files({}, true);
  ASSERT_FALSE(empty.has_value());
  EXPECT_EQ(empty.error(), "Nothing is selected.");
  const Status gone = fo::set_files({d.text("a.txt"), d.text("gone")}, true);
  ASSERT_FALSE(gone.has_value());
  EXPECT_EQ(gone.error(),
            "Can't find '" + d.text("gone") + "': No such file or directory (os error 2)");
  EXPECT_EQ(fo::platform::clipboard_get(), (fo::ClipboardFiles{{d.text("a.txt")}, false}));
}

TEST_F(FileClipboard, copied_items_paste_again_under_copy_names) {
  Folder src;
  Folder dest;
  test_support::write_file(src / "a.txt", "a");
  fs::create_directory(src / "dir");
  ASSERT_TRUE(fo::set_files({src.text("a.txt"), src.text("dir")}, false));
  ASSERT_TRUE(fo::paste(dest.path.string()));
  ASSERT_TRUE(fo::paste(dest.path.string()));
  EXPECT_EQ(names_in(dest.path),
            (std::vector<std::string>{"a copy.txt", "a.txt", "dir", "dir copy"}));
  EXPECT_EQ(names_in(src.path), (std::vector<std::string>{"a.txt", "dir"}));
  EXPECT_EQ(fo::platform::clipboard_get().paths.size(), 2u);
}

TEST_F(FileClipboard, cut_items_move_once_and_the_clipboard_empties) {
  Folder src;
  Folder dest;
  test_support::write_file(src / "a.txt", "a");
  ASSERT_TRUE(fo::set_files({src.text("a.txt")}, true));
  ASSERT_TRUE(fo::paste(dest.path.string()));
  EXPECT_EQ(names_in(src.path), std::vector<std::string>{});
  EXPECT_EQ(names_in(dest.path), std::vector<std::string>{"a.txt"});
  EXPECT_EQ(fo::platform::clipboard_get(), fo::ClipboardFiles{});
  const Status again = fo::paste(dest.path.string());
  ASSERT_FALSE(again.has_value());
  EXPECT_EQ(again.error(), "There is nothing to paste.");
}

TEST_F(FileClipboard, cut_items_pasted_into_their_own_folder_stay_and_the_clipboard_empties) {
  Folder d;
  test_support::write_file(d / "a.txt", "a");
  ASSERT_TRUE(fo::set_files({d.text("a.txt")}, true));
  ASSERT_TRUE(fo::paste(d.path.string()));
  EXPECT_EQ(names_in(d.path), std::vector<std::string>{"a.txt"});
  EXPECT_EQ(fo::platform::clipboard_get(), fo::ClipboardFiles{});
}

TEST_F(FileClipboard, an_item_gone_since_it_was_copied_stops_the_whole_paste) {
  Folder src;
  Folder dest;
  test_support::write_file(src / "a.txt", "a");
  test_support::write_file(src / "b.txt", "b");
  ASSERT_TRUE(fo::set_files({src.text("a.txt"), src.text("b.txt")}, false));
  fs::remove(src / "b.txt");
  const Status got = fo::paste(dest.path.string());
  ASSERT_FALSE(got.has_value());
  EXPECT_EQ(got.error(), "There is nothing to paste.");
  EXPECT_EQ(names_in(dest.path), std::vector<std::string>{});
  EXPECT_EQ(fo::platform::clipboard_get().paths.size(), 2u);
}

TEST_F(FileClipboard, a_failed_paste_leaves_the_clipboard) {
  Folder d;
  fs::create_directories(d / "top/sub");
  ASSERT_TRUE(fo::set_files({d.text("top")}, true));
  struct Case {
    std::string dest;
    std::string error;
  };
  const Case cases[] = {
      {d.text("top/sub"), "The destination folder is inside '" + d.text("top") + "'."},
      {d.text("nowhere"),
       "Can't find '" + d.text("nowhere") + "': No such file or directory (os error 2)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.dest);
    const Status got = fo::paste(c.dest);
    ASSERT_FALSE(got.has_value());
    EXPECT_EQ(got.error(), c.error);
    EXPECT_EQ(fo::platform::clipboard_get(), (fo::ClipboardFiles{{d.text("top")}, true}));
  }
  fo::platform::clipboard_clear();
  const Status empty = fo::paste(d.path.string());
  ASSERT_FALSE(empty.has_value());
  EXPECT_EQ(empty.error(), "There is nothing to paste.");
}

TEST_F(FileClipboard, a_clipboard_set_while_a_cut_was_pasted_is_kept) {
  fo::platform::clipboard_set({"/a"}, true);
  const fo::platform::ClipboardSnapshot pasted = fo::platform::clipboard_snapshot();
  fo::platform::clipboard_set({"/b"}, false);
  fo::platform::clipboard_clear_if_unchanged(pasted);
  EXPECT_EQ(fo::platform::clipboard_get(), (fo::ClipboardFiles{{"/b"}, false}));
  fo::platform::clipboard_clear_if_unchanged(fo::platform::clipboard_snapshot());
  EXPECT_EQ(fo::platform::clipboard_get(), fo::ClipboardFiles{});
}

}  // namespace
