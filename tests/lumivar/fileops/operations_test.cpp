// The file operations' bodies on temporary folders: creating, renaming, deleting
// to the Trash or for good, copying and moving, with every error text.
#include "lumivar/fileops/operations.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "core/child_process.h"
#include "core/clock.h"
#include "core/env.h"
#include "lumivar/fileops/fixtures.h"
#include "lumivar/fileops/removal.h"
#include "lumivar/fileops/trash.h"
#include "support/files.h"

namespace {

namespace fs = std::filesystem;
namespace fo = lumivar::fileops;

using fileops_test::Folder;
using fileops_test::names_in;
using fileops_test::OtherVolume;

// The flag picks the kind: true makes a folder, false an empty text document. The answer is the
// full path of what was made, so each call sees the items of the calls before it.
TEST(create_item, picks_the_next_free_name) {
  Folder d;
  EXPECT_EQ(fo::create_item(d.path.string(), true), d.text("New folder"));
  EXPECT_EQ(fo::create_item(d.path.string(), true), d.text("New folder (2)"));
  EXPECT_EQ(fo::create_item(d.path.string(), false), d.text("New Text Document.txt"));
  // The trailing slash on the folder must not show up as a double slash in the answer.
  EXPECT_EQ(fo::create_item(d.path.string() + "/", false), d.text("New Text Document (2).txt"));
  EXPECT_TRUE(fs::is_directory(d / "New folder (2)"));
  EXPECT_TRUE(fs::is_regular_file(d / "New Text Document (2).txt"));
  EXPECT_EQ(fs::file_size(d / "New Text Document.txt"), 0u);
}

TEST(create_item, honours_the_creation_mask) {
  Folder d;
  // The mask belongs to the whole process, so it is put back before the first ASSERT can leave the
  // test. With 027, a folder's 0777 becomes 0750 and a file's 0666 becomes 0640; fixed modes in
  // create_item would fail here.
  const mode_t previous = ::umask(027);
  const auto folder = fo::create_item(d.path.string(), true);
  const auto file = fo::create_item(d.path.string(), false);
  ::umask(previous);
  ASSERT_TRUE(folder.has_value() && file.has_value());
  EXPECT_EQ(fs::status(*folder).permissions(), fs::perms(0750));
  EXPECT_EQ(fs::status(*file).permissions(), fs::perms(0640));
}

TEST(create_item, refuses_what_is_not_a_folder) {
  Folder d;
  test_support::write_file(d / "file.txt", "");
  struct Case {
    std::string dir;
    std::string error;
  };
  // A relative path gets its own message instead of being looked up from the current folder, where
  // the result would depend on how the tests were started.
  const Case cases[] = {
      {d.text("file.txt"), "'" + d.text("file.txt") + "' is not a folder"},
      {d.text("missing"),
       "Can't find '" + d.text("missing") + "': No such file or directory (os error 2)"},
      {"relative", "'relative' is not a full path"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.dir);
    for (const bool folder : {true, false}) {
      const auto got = fo::create_item(c.dir, folder);
      ASSERT_FALSE(got.has_value());
      EXPECT_EQ(got.error(), c.error);
    }
  }
}

TEST(create_item, a_folder_that_refuses_writes_gives_the_system_reason) {
  // Permission bits do not stop root, so the expected failure would not happen.
  if (::geteuid() == 0) GTEST_SKIP() << "root writes into read-only folders";
  Folder d;
  fs::create_directory(d / "ro");
  // Read and search stay allowed, so looking for a free name works and the failure comes from the
  // creation itself. That is why the error names "ro/New folder" and not the folder "ro".
  fs::permissions(d / "ro", fs::perms(0500));
  const auto got = fo::create_item(d.text("ro"), true);
  // Restored before the checks, since a failing ASSERT returns from the test at once.
  fs::permissions(d / "ro", fs::perms(0700));
  ASSERT_FALSE(got.has_value());
  EXPECT_EQ(got.error(),
            "Can't create '" + d.text("ro/New folder") + "': Permission denied (os error 13)");
}

TEST(rename_item, renames_with_the_cleaned_name) {
  Folder d;
  test_support::write_file(d / "Notes.txt", "n");
  test_support::write_file(d / "other.txt", "o");
  struct Case {
    std::string from;
    std::string name;
    std::string answer;  // the new path, or
    std::string error;
  };
  // The rows run in order on the same folder and build on each other: the first turns Notes.txt
  // into Plan.md, the third turns that into PLAN.md, and the later rows start from there. Moving
  // or removing a successful row breaks the ones after it.
  const Case cases[] = {
      {"Notes.txt", "  Plan.md . ", d.text("Plan.md"), ""},
      {"Plan.md", "Plan.md", d.text("Plan.md"), ""},  // unchanged
      {"Plan.md", "PLAN.md", d.text("PLAN.md"), ""},  // a change of case
      {"PLAN.md", "other.txt", "", "There is already an item named 'other.txt' in this folder."},
      {"PLAN.md", "a:b", "", "A file name can't contain ':'. Not allowed: \\ / : * ? \" < > |"},
      {"PLAN.md", "aux.log", "", "'aux.log' is reserved by Windows."},
      {"PLAN.md", " . ", "", "Type a name."},
      {"gone.txt", "x", "",
       "Can't find '" + d.text("gone.txt") + "': No such file or directory (os error 2)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.from + " -> " + c.name);
    const auto got = fo::rename_item(d.text(c.from), c.name);
    if (c.error.empty()) {
      ASSERT_TRUE(got.has_value()) << got.error();
      EXPECT_EQ(*got, c.answer);
    } else {
      ASSERT_FALSE(got.has_value()) << *got;
      EXPECT_EQ(got.error(), c.error);
    }
  }
  // The refused rows must have changed nothing: the item keeps the name from the last successful
  // row, and other.txt keeps its content.
  EXPECT_EQ(names_in(d.path), (std::vector<std::string>{"PLAN.md", "other.txt"}));
  EXPECT_EQ(test_support::read_file(d / "other.txt"), "o");
}

TEST(rename_item, never_replaces_an_item_whose_name_differs_only_in_case) {
  // On a case-sensitive file system these are two items.
  Folder d;
  test_support::write_file(d / "Notes.txt", "mine");
  test_support::write_file(d / "notes.txt", "someone else's");
  // A change of case alone is accepted when the new name is free, as in the test above. Here
  // another item holds it, and a plain rename() would replace that item without any error, so the
  // content of both files is checked afterwards.
  const auto got = fo::rename_item(d.text("Notes.txt"), "notes.txt");
  ASSERT_FALSE(got.has_value());
  EXPECT_EQ(got.error(), "There is already an item named 'notes.txt' in this folder.");
  EXPECT_EQ(test_support::read_file(d / "notes.txt"), "someone else's");
  EXPECT_EQ(test_support::read_file(d / "Notes.txt"), "mine");
}

TEST(rename_item, another_hard_link_of_the_item_still_holds_its_name) {
  Folder d;
  test_support::write_file(d / "a.txt", "a");
  // Both names now lead to the same file, so comparing file identity alone would take "b.txt" for
  // the item itself. The system's rename() reports success for two links of one file and leaves
  // both in place, which would look like a rename that never happened.
  fs::create_hard_link(d / "a.txt", d / "b.txt");
  const auto got = fo::rename_item(d.text("a.txt"), "b.txt");
  ASSERT_FALSE(got.has_value());
  EXPECT_EQ(got.error(), "There is already an item named 'b.txt' in this folder.");
  EXPECT_EQ(names_in(d.path), (std::vector<std::string>{"a.txt", "b.txt"}));
}

TEST(rename_item, a_dangling_link_is_renamed_itself_and_holds_its_name) {
  Folder d;
  fs::create_symlink(d / "nowhere", d / "dangling");
  test_support::write_file(d / "file", "");
  // The operation must act on the link and not on what it points to; following it would end in a
  // "Can't find" error, as the target is missing.
  EXPECT_EQ(fo::rename_item(d.text("dangling"), "renamed"), d.text("renamed"));
  EXPECT_EQ(fs::read_symlink(d / "renamed"), d / "nowhere");
  // An existence check that follows links would see "renamed" as free and let the rename replace
  // the link.
  const auto onto = fo::rename_item(d.text("file"), "renamed");
  ASSERT_FALSE(onto.has_value());
  EXPECT_EQ(onto.error(), "There is already an item named 'renamed' in this folder.");
}

TEST(rename_item, the_root_folder_cannot_be_renamed) {
  // The root has no parent folder in which its name could change, so it is refused with a text of
  // its own instead of a system error.
  const auto got = fo::rename_item("/", "root");
  ASSERT_FALSE(got.has_value());
  EXPECT_EQ(got.error(), "A drive can't be renamed here.");
}

// A home folder and a Trash of a test's own.
struct Home {
  // Must stay the first member: members are initialised in the order they are declared, and env
  // and trash read this path, while place reads env.
  Folder home;
  core::env::FakeEnv env{{"HOME", home.path.string()}};
  core::clock::ManualClock clock;
  // Spelled out by hand instead of taken from home_trash, so the tests compare against an
  // independent path. Nothing creates the folder here; some tests rely on it being absent until an
  // item is trashed.
  fs::path trash = home / ".local/share/Trash";
  std::optional<fs::path> place = lumivar::fileops::platform::home_trash(env);
};

TEST(home_trash, follows_the_data_folder) {
  // Only the variables matter, so these folders need not exist. XDG_DATA_HOME stands in for the
  // whole "$HOME/.local/share" part, and "Trash" is added to whichever applies.
  const core::env::FakeEnv plain{{"HOME", "/home/ada"}};
  EXPECT_EQ(lumivar::fileops::platform::home_trash(plain),
            fs::path("/home/ada/.local/share/Trash"));
  const core::env::FakeEnv data{{"HOME", "/home/ada"}, {"XDG_DATA_HOME", "/data"}};
  EXPECT_EQ(lumivar::fileops::platform::home_trash(data), fs::path("/data/Trash"));
}

// Deletes three files of the same name one after the other. Each must get its own name in files/
// and a record of the matching name in info/, so that no earlier deletion is overwritten.
TEST(delete_paths, moves_items_to_the_trash_with_copy_names_and_records) {
  Home h;
  Folder d;
  test_support::write_file(d / "report.pdf", "first");
  ASSERT_TRUE(fo::delete_paths({d.text("report.pdf")}, false, h.place, h.clock).has_value());
  test_support::write_file(d / "report.pdf", "second");
  ASSERT_TRUE(fo::delete_paths({d.text("report.pdf")}, false, h.place, h.clock).has_value());
  test_support::write_file(d / "report.pdf", "third");
  ASSERT_TRUE(fo::delete_paths({d.text("report.pdf")}, false, h.place, h.clock).has_value());

  EXPECT_FALSE(fs::exists(d / "report.pdf"));
  EXPECT_EQ(test_support::read_file(h.trash / "files/report.pdf"), "first");
  EXPECT_EQ(test_support::read_file(h.trash / "files/report copy.pdf"), "second");
  EXPECT_EQ(test_support::read_file(h.trash / "files/report copy (2).pdf"), "third");
  EXPECT_EQ(names_in(h.trash / "info"),
            (std::vector<std::string>{"report copy (2).pdf.trashinfo", "report copy.pdf.trashinfo",
                                      "report.pdf.trashinfo"}));
  // The second file is stored as "report copy.pdf", and its record carries that name too, but
  // Path= must still give the original location; otherwise a restore would bring it back under the
  // copy name. The pattern checks the form of the date, not its value.
  const std::string info = test_support::read_file(h.trash / "info/report copy.pdf.trashinfo");
  EXPECT_TRUE(std::regex_match(
      info, std::regex("\\[Trash Info\\]\nPath=" + d.text("report.pdf") +
                       "\nDeletionDate=\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\n")))
      << info;
  // The empty name stands for the Trash folder itself. Mode 0700 keeps other users from reading
  // what was deleted.
  for (const char* folder : {"", "files", "info"}) {
    EXPECT_EQ(fs::status(h.trash / folder).permissions(), fs::perms(0700)) << folder;
  }
}

TEST(delete_paths, a_name_is_taken_when_only_its_info_record_is_left) {
  Home h;
  Folder d;
  // Only info/ exists beforehand, so delete_paths also has to cope with a half-made Trash and add
  // files/ itself.
  fs::create_directories(h.trash / "info");
  test_support::write_file(h.trash / "info/a.txt.trashinfo", "[Trash Info]\n");
  test_support::write_file(d / "a.txt", "a");
  ASSERT_TRUE(fo::delete_paths({d.text("a.txt")}, false, h.place, h.clock).has_value());
  // Looking in files/ alone would find "a.txt" free and then clash with the record already there.
  // A name is usable only when both folders are free of it.
  EXPECT_EQ(test_support::read_file(h.trash / "files/a copy.txt"), "a");
  EXPECT_FALSE(fs::exists(h.trash / "files/a.txt"));
}

TEST(delete_paths, the_record_holds_the_original_path_percent_encoded) {
  const auto at = core::clock::WallTime{std::chrono::seconds{1'767'225'600}};
  // Encoding works on bytes: the space becomes %20, the percent sign %25 and the two bytes of the
  // accented letter %C3%A9, while the slashes and the tilde stay as they are. Without encoding the
  // percent sign, a reader would take it for the start of an escape.
  const std::string text =
      lumivar::fileops::platform::trash_info_text(std::string("/tmp/a b/100%/caf\xc3\xa9~x"), at);
  EXPECT_TRUE(text.starts_with("[Trash Info]\nPath=/tmp/a%20b/100%25/caf%C3%A9~x\nDeletionDate="))
      << text;
}

TEST(delete_paths, the_real_trash_tool_lists_what_went_to_the_trash) {
  // An outside program reads the Trash here, as a check that does not depend on this code's own
  // idea of the format.
  if (!core::child_process::find_program("trash-list")) {
    GTEST_SKIP() << "trash-cli is not installed";
  }
  Home h;
  Folder d;
  test_support::write_file(d / "a b.txt", "");
  ASSERT_TRUE(fo::delete_paths({d.text("a b.txt")}, false, h.place, h.clock).has_value());
  // XDG_DATA_HOME points the tool at the test's Trash instead of that of the user running the
  // tests. The space in "a b.txt" matters: the tool shows the original path only if it can decode
  // the record.
  const std::string listed = test_support::command_output(
      "XDG_DATA_HOME='" + (h.home / ".local/share").string() + "' trash-list");
  EXPECT_NE(listed.find(d.text("a b.txt")), std::string::npos) << listed;
}

TEST(delete_paths, permanently_removes_folders_and_links_but_not_link_targets) {
  Home h;
  Folder d;
  fs::create_directories(d / "tree/inner");
  test_support::write_file(d / "tree/inner/f", "f");
  fs::create_directory(d / "kept");
  test_support::write_file(d / "kept/precious", "p");
  fs::create_symlink(d / "kept", d / "link");
  // A link deep inside the tree, besides the one given directly: the recursive removal must unlink
  // it and not descend into "kept".
  fs::create_symlink(d / "kept", d / "tree/inner/link");
  ASSERT_TRUE(
      fo::delete_paths({d.text("tree"), d.text("link")}, true, h.place, h.clock).has_value());
  EXPECT_EQ(names_in(d.path), (std::vector<std::string>{"kept"}));
  EXPECT_EQ(test_support::read_file(d / "kept/precious"), "p");
  // Permanent deletion must not even create the Trash folders.
  EXPECT_FALSE(fs::exists(h.trash));
}

TEST(delete_paths, refuses_before_deleting_anything) {
  Home h;
  Folder d;
  test_support::write_file(d / "a", "");
  struct Case {
    std::vector<std::string> paths;
    std::string error;
  };
  // In the last two rows the good path comes first, so code that checked and deleted item by item
  // would already have removed "a" when it reached the bad one.
  const Case cases[] = {
      {{}, "Nothing is selected."},
      {{d.text("a"), d.text("gone")},
       "Can't find '" + d.text("gone") + "': No such file or directory (os error 2)"},
      {{d.text("a"), "/"}, "A drive can't be deleted."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.error);
    for (const bool permanent : {false, true}) {
      const Status got = fo::delete_paths(c.paths, permanent, h.place, h.clock);
      ASSERT_FALSE(got.has_value());
      EXPECT_EQ(got.error(), c.error);
    }
  }
  // Holds after six refused calls: three rows, each to the Trash and for good.
  EXPECT_TRUE(fs::exists(d / "a"));
}

TEST(delete_paths, the_home_folder_and_mounted_volumes_are_never_deleted) {
  Home h;
  Folder d;
  // A home folder of the test's own, reached also through a link.
  const fs::path home = d / "users/ada";
  fs::create_directories(home / "notes");
  test_support::write_file(home / "notes/n.txt", "n");
  fs::create_directory_symlink(home, d / "home-link");
  const std::string drive = "A drive can't be deleted.";
  const std::string home_text = "The home folder can't be deleted.";
  struct Case {
    std::vector<std::string> paths;
    fs::path home;
    std::string error;
  };
  // The paths are compared once resolved, so a trailing slash, a ".." or a link in the way makes
  // no difference: "notes/.." is the home folder, and "/proc/self/.." ends at /proc. Both sides
  // are resolved, as the rows with "home-link" as the home folder show.
  const Case cases[] = {
      {{(home).string()}, home, home_text},
      {{home.string() + "/"}, home, home_text},
      {{(home / "notes/..").string()}, home, home_text},
      // A folder that holds the home folder would take it along.
      {{(d / "users").string()}, home, home_text},
      // The home folder named through a link is still the home folder.
      {{home.string()}, d / "home-link", home_text},
      {{(d / "users").string()}, d / "home-link", home_text},
      // The root of a mounted volume (and everything after it is kept too).
      {{(home / "notes/n.txt").string(), "/proc"}, home, drive},
      {{"/proc/self/.."}, home, drive},
      {{"/"}, home, drive},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.paths.front() + " with home " + c.home.string());
    for (const bool permanent : {false, true}) {
      // The last argument names the home folder to protect. It is separate from the Trash's place,
      // and the other tests leave it out.
      const Status got = fo::delete_paths(c.paths, permanent, h.place, h.clock, c.home);
      ASSERT_FALSE(got.has_value());
      EXPECT_EQ(got.error(), c.error);
    }
  }
  // The row with "/proc" lists this file first, so it survives only because the whole list is
  // checked before anything is deleted.
  EXPECT_EQ(test_support::read_file(home / "notes/n.txt"), "n");
  EXPECT_FALSE(fs::exists(h.trash));

  // What lies inside the home folder may go, and a link to it is only a link.
  ASSERT_TRUE(fo::delete_paths({d.text("home-link")}, true, h.place, h.clock, home).has_value());
  // The link itself is gone, but its target must be untouched, although the target is the
  // protected home folder.
  EXPECT_TRUE(fs::exists(home / "notes/n.txt"));
  ASSERT_TRUE(
      fo::delete_paths({(home / "notes").string()}, true, h.place, h.clock, home).has_value());
  // The home folder still exists and is merely empty; listing it would throw otherwise.
  EXPECT_EQ(names_in(home), std::vector<std::string>{});
}

TEST(delete_paths, a_mounted_volume_is_told_apart_from_a_plain_folder) {
  Folder d;
  // On Linux /proc is a file system of its own, which gives a mount point without needing rights
  // to mount one.
  EXPECT_TRUE(lumivar::fileops::platform::is_mount_root("/proc"));
  EXPECT_TRUE(lumivar::fileops::platform::is_mount_root("/"));
  EXPECT_FALSE(lumivar::fileops::platform::is_mount_root(d.path));
  fs::create_directory_symlink("/proc", d / "proc-link");
  // The link is judged and not its target, so a link to a drive can still be deleted as a link. A
  // missing path simply answers false.
  EXPECT_FALSE(lumivar::fileops::platform::is_mount_root(d / "proc-link"));
  EXPECT_FALSE(lumivar::fileops::platform::is_mount_root(d / "missing"));
}

TEST(delete_paths, without_a_home_folder_nothing_is_deleted) {
  Folder d;
  test_support::write_file(d / "a", "");
  for (const bool permanent : {false, true}) {
    // With no Trash place given, even a permanent deletion is refused, though it would have no use
    // for the Trash.
    const Status got = fo::delete_paths({d.text("a")}, permanent, std::nullopt);
    ASSERT_FALSE(got.has_value());
    EXPECT_EQ(got.error(), "No home folder.");
  }
  EXPECT_TRUE(fs::exists(d / "a"));
}

TEST(delete_paths, an_item_on_another_volume_stops_the_trash_half_way) {
  OtherVolume other;
  if (!other.path()) GTEST_SKIP() << "no second file system beside the temporary folder";
  Home h;
  Folder d;
  test_support::write_file(d / "first", "1");
  test_support::write_file(*other.path() / "second", "2");
  test_support::write_file(d / "third", "3");
  // Items are handled in the order given, and an item that fails ends the run: "first" is already
  // in the Trash and stays there, and "third" is not tried. The Trash takes items by renaming,
  // which cannot cross file systems, and no copy is made instead.
  const Status got =
      fo::delete_paths({d.text("first"), (*other.path() / "second").string(), d.text("third")},
                       false, h.place, h.clock);
  ASSERT_FALSE(got.has_value());
  EXPECT_EQ(got.error(), "Can't delete '" + (*other.path() / "second").string() +
                             "': Invalid cross-device link (os error 18)");
  EXPECT_FALSE(fs::exists(d / "first"));
  EXPECT_TRUE(fs::exists(*other.path() / "second"));
  EXPECT_TRUE(fs::exists(d / "third"));
  EXPECT_EQ(names_in(h.trash / "files"), (std::vector<std::string>{"first"}));
  // The failed item must leave no record behind, or the Trash would list something it does not
  // hold.
  EXPECT_EQ(names_in(h.trash / "info"), (std::vector<std::string>{"first.trashinfo"}));
}

TEST(transfer_paths, copies_under_free_names_and_moves_in_place) {
  Folder src;
  Folder dest;
  test_support::write_file(src / "a.txt", "a");
  fs::create_directories(src / "folder/inner");
  test_support::write_file(src / "folder/inner/b", "b");
  // The target is relative to the link's own folder, so in a copied tree the link leads to the
  // copied file and not back to the source.
  fs::create_symlink("inner/b", src / "folder/rel");

  ASSERT_TRUE(fo::transfer_paths({src.text("a.txt"), src.text("folder")}, dest.path.string(), true)
                  .has_value());
  // The same copy again, now with both names taken, so the new items get copy names and the first
  // ones stay.
  ASSERT_TRUE(fo::transfer_paths({src.text("a.txt"), src.text("folder")}, dest.path.string(), true)
                  .has_value());
  // names_in sorts by bytes, and a space comes before a dot, hence "a copy.txt" ahead of "a.txt".
  EXPECT_EQ(names_in(dest.path),
            (std::vector<std::string>{"a copy.txt", "a.txt", "folder", "folder copy"}));
  EXPECT_EQ(fs::read_symlink(dest / "folder copy/rel"), "inner/b");
  EXPECT_EQ(test_support::read_file(dest / "folder copy/rel"), "b");

  // Copying into the item's own folder makes a copy beside it.
  ASSERT_TRUE(fo::transfer_paths({src.text("a.txt")}, src.path.string(), true).has_value());
  EXPECT_EQ(test_support::read_file(src / "a copy.txt"), "a");

  // Moving into its own folder changes nothing; moving elsewhere renames.
  ASSERT_TRUE(fo::transfer_paths({src.text("a.txt")}, src.path.string(), false).has_value());
  EXPECT_TRUE(fs::exists(src / "a.txt"));
  ASSERT_TRUE(fo::transfer_paths({src.text("a.txt"), src.text("folder")}, dest.path.string(), false)
                  .has_value());
  // What is left is the copy made beside the original above; both moved items are gone from the
  // source.
  EXPECT_EQ(names_in(src.path), (std::vector<std::string>{"a copy.txt"}));
  // A move picks free names just as a copy does: "a.txt" and "a copy.txt" were taken, so the third
  // one becomes "a copy (2).txt".
  EXPECT_EQ(names_in(dest.path),
            (std::vector<std::string>{"a copy (2).txt", "a copy.txt", "a.txt", "folder",
                                      "folder copy", "folder copy (2)"}));
}

TEST(transfer_paths, a_folder_never_goes_into_itself) {
  Folder d;
  fs::create_directories(d / "top/sub/deep");
  // Its name starts with the letters of "top" without lying inside it. Comparing paths as plain
  // text would mix the two up; the comparison has to go folder by folder.
  fs::create_directories(d / "topper");
  fs::create_symlink(d / "top", d / "link-to-top");
  struct Case {
    std::vector<std::string> paths;
    std::string dest;
  };
  // In the last row "topper" could be moved, but the error must name "top", and the listing below
  // shows that "topper" was not moved before the refusal.
  const Case cases[] = {
      {{d.text("top")}, d.text("top")},
      {{d.text("top")}, d.text("top/sub/deep")},
      {{d.text("topper"), d.text("top")}, d.text("top/sub")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.dest);
    for (const bool copy : {true, false}) {
      const Status got = fo::transfer_paths(c.paths, c.dest, copy);
      ASSERT_FALSE(got.has_value());
      EXPECT_EQ(got.error(), "The destination folder is inside '" + d.text("top") + "'.");
    }
  }
  EXPECT_EQ(names_in(d.path), (std::vector<std::string>{"link-to-top", "top", "topper"}));
  EXPECT_EQ(names_in(d / "top/sub"), (std::vector<std::string>{"deep"}));
  // A link to a folder is judged by its target's path, which is not the link's.
  ASSERT_TRUE(fo::transfer_paths({d.text("link-to-top")}, d.text("top"), true).has_value());
  // The link is copied as a link. Following it would mean copying "top" into itself without end.
  EXPECT_TRUE(fs::is_symlink(d / "top/link-to-top"));
  // The counterpart to the refusals: "topper" is a neighbour of "top", so this move must work.
  ASSERT_TRUE(fo::transfer_paths({d.text("top")}, d.text("topper"), false).has_value());
  EXPECT_TRUE(fs::is_directory(d / "topper/top/sub/deep"));
}

TEST(transfer_paths, refuses_bad_arguments) {
  Folder d;
  test_support::write_file(d / "f", "");
  struct Case {
    std::vector<std::string> paths;
    std::string dest;
    std::string error;
  };
  // The destination is checked before the list: an empty list with a missing destination reports
  // the destination, and "Nothing is selected." appears only once the destination is a real
  // folder.
  const Case cases[] = {
      {{d.text("f")}, d.text("f"), "'" + d.text("f") + "' is not a folder"},
      {{},
       d.text("missing"),
       "Can't find '" + d.text("missing") + "': No such file or directory (os error 2)"},
      {{}, d.path.string(), "Nothing is selected."},
      {{d.text("gone")},
       d.path.string(),
       "Can't find '" + d.text("gone") + "': No such file or directory (os error 2)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.error);
    const Status got = fo::transfer_paths(c.paths, c.dest, true);
    ASSERT_FALSE(got.has_value());
    EXPECT_EQ(got.error(), c.error);
  }
}

TEST(transfer_paths, a_copy_failing_half_way_keeps_earlier_items_and_the_partial_copy) {
  Folder src;
  Folder dest;
  test_support::write_file(src / "first", "1");
  fs::create_directory(src / "second");
  test_support::write_file(src / "second/ok", "ok");
  // Makes the copy of "second" fail from within, after its folder has already been created at the
  // destination.
  fileops_test::make_socket(src / "second/socket");
  test_support::write_file(src / "third", "3");
  const Status got = fo::transfer_paths({src.text("first"), src.text("second"), src.text("third")},
                                        dest.path.string(), true);
  ASSERT_FALSE(got.has_value());
  // The error names the selected item and not the socket inside it.
  EXPECT_EQ(got.error(),
            "Can't copy '" + src.text("second") + "': Operation not supported (os error 95)");
  // The half-made "second" stays. Whether "ok" reached it depends on the order in which the folder
  // is listed, which is not fixed, so the test does not look inside.
  EXPECT_EQ(names_in(dest.path), (std::vector<std::string>{"first", "second"}));
  EXPECT_FALSE(fs::exists(dest / "third"));
}

TEST(transfer_paths, a_move_to_another_volume_copies_then_removes) {
  OtherVolume other;
  if (!other.path()) GTEST_SKIP() << "no second file system beside the temporary folder";
  Folder src;
  fs::create_directories(src / "tree/inner");
  test_support::write_file(src / "tree/inner/f", "f");
  // A mode a new file would not normally get, so the check below shows that the copy carries
  // permissions over.
  fs::permissions(src / "tree/inner/f", fs::perms(0640));
  fs::create_symlink("inner/f", src / "tree/link");
  test_support::write_file(src / "file", "x");
  // A rename fails between file systems, so the move has to copy everything first and remove the
  // sources afterwards. Permissions and link targets, which a rename would keep by itself,
  // therefore need checking.
  const Status got =
      fo::transfer_paths({src.text("tree"), src.text("file")}, other.path()->string(), false);
  ASSERT_TRUE(got.has_value()) << got.error();
  EXPECT_EQ(names_in(src.path), std::vector<std::string>{});
  EXPECT_EQ(test_support::read_file(*other.path() / "tree/inner/f"), "f");
  EXPECT_EQ(fs::status(*other.path() / "tree/inner/f").permissions(), fs::perms(0640));
  EXPECT_EQ(fs::read_symlink(*other.path() / "tree/link"), "inner/f");
  EXPECT_EQ(test_support::read_file(*other.path() / "file"), "x");
}

TEST(transfer_paths, a_source_that_cannot_be_removed_leaves_the_copy) {
  if (::geteuid() == 0) GTEST_SKIP() << "root removes from read-only folders";
  OtherVolume other;
  if (!other.path()) GTEST_SKIP() << "no second file system beside the temporary folder";
  Folder src;
  fs::create_directory(src / "locked");
  test_support::write_file(src / "locked/f", "f");
  // Reading is still allowed, so the copy succeeds, but "f" cannot be removed from the folder; the
  // failure falls exactly between the two halves of the move.
  fs::permissions(src / "locked", fs::perms(0500));
  const Status got = fo::transfer_paths({src.text("locked")}, other.path()->string(), false);
  // Writing is allowed again before the checks, because until then "f" could not be removed by any
  // cleanup either.
  fs::permissions(src / "locked", fs::perms(0700));
  ASSERT_FALSE(got.has_value());
  // The text says that the copy was made, so the user knows the item now exists in both places.
  // The copy is kept, since the removal may have stopped part of the way through the source.
  EXPECT_EQ(got.error(), "Copied, but can't remove '" + src.text("locked") +
                             "': Permission denied (os error 13)");
  EXPECT_EQ(test_support::read_file(*other.path() / "locked/f"), "f");
}

}  // namespace
