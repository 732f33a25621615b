// Deleting one file, a whole mode and the modes that no longer exist; the
// leftover rows of removed folder files; the listings; whether a mode has a
// folder; the diagnostics switch.
#include "mode_files/commands/deletion.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "core/env.h"
#include "diag/diag.h"
#include "diag/recorder.h"
#include "mode_files/commands/folders.h"
#include "mode_files/commands/helpers.h"
#include "mode_files/commands/listing.h"
#include "mode_files/commands/upload.h"
#include "mode_files/storage/directory_rows.h"
#include "mode_files/storage/file_rows.h"
#include "mode_files_fixture.h"
#include "support/files.h"

namespace deletion_test {

namespace fs = std::filesystem;
namespace commands = mode_files::commands;
namespace storage = mode_files::storage;
using mode_files_test::ModeFilesTest;
using mode_files_test::store_exec;
using mode_files_test::store_int;
using ::testing::ElementsAre;

// Adds helpers that create uploads, bare rows and connected folders. The tests read folder_calls_
// to see which calls, such as invalidate, stop, cancel and forget, a deletion has triggered.
class DeletionTest : public ModeFilesTest {
 protected:
  // An upload of a small text into `mode`, its ingest finished.
  commands::ModeFileDto uploaded(const std::string& mode, const std::string& name) {
    const fs::path source = outside_.path() / name;
    test_support::write_file(source, "some words");
    auto dto = commands::upload_mode_file_blocking(app_, mode, source.string());
    EXPECT_TRUE(dto.has_value()) << dto.error();
    // Waits for the ingest to end, so that it cannot change rows or add calls while a test is
    // counting them.
    EXPECT_TRUE(events_.wait_for_end(dto->id));
    return *dto;
  }
  // Inserts a row directly, without an upload or an ingest. The file behind the path need not
  // exist, which lets a test describe leftovers and paths that an upload would not produce.
  void row_at(const std::string& id, const std::string& mode, const fs::path& path) {
    ASSERT_TRUE(storage::insert_mode_file({.id = id,
                                           .mode_id = mode,
                                           .filename = "f.txt",
                                           .mime = "text/plain",
                                           .size_bytes = 1,
                                           .local_path = path.string(),
                                           .char_count = 0,
                                           .status = "ready",
                                           .error_message = std::nullopt,
                                           .created_at = 1})
                    .has_value());
  }
  // Connects a folder with two files and then inserts their mode_files rows under the ids that the
  // connection reported. A test thus gets one directory row and two file rows for each call.
  commands::ModeDirectoryDto connected(const std::string& mode, const std::string& name) {
    const fs::path folder = outside_.path() / name;
    fs::create_directories(folder);
    test_support::write_file(folder / "a.md", "a");
    test_support::write_file(folder / "b.md", "b");
    auto dto = commands::connect_directory_blocking(app_, mode, folder.string());
    EXPECT_TRUE(dto.has_value()) << dto.error();
    for (const auto& f : dto->files) row_at(f.id, mode, folder / f.relative_path);
    return *dto;
  }
  std::string path_of(const std::string& id) { return storage::get_file(id).value()->local_path; }

  // Holds the user's own files, away from the stored copies, so a test can check that deleting
  // leaves them alone.
  test_support::TempDir outside_{"bv-deletion"};
};

TEST_F(DeletionTest, deleting_an_upload_removes_its_copy_and_its_row) {
  const auto kept = uploaded("m", "kept.txt");
  const auto doomed = uploaded("m", "doomed.txt");
  // Read before the deletion, because the path cannot be looked up once the row is gone.
  const std::string copy = path_of(doomed.id);
  ASSERT_TRUE(commands::delete_mode_file_blocking(app_, doomed.id).has_value());
  EXPECT_FALSE(fs::exists(copy));
  EXPECT_FALSE(storage::get_file(doomed.id).value().has_value());
  EXPECT_TRUE(fs::exists(path_of(kept.id)));
  EXPECT_EQ(folder_calls_.count("invalidate:m"), 3);  // two uploads, one delete

  // A copy already gone still lets the row go.
  fs::remove(path_of(kept.id));
  ASSERT_TRUE(commands::delete_mode_file_blocking(app_, kept.id).has_value());
  EXPECT_EQ(store_int("SELECT count(*) FROM mode_files"), 0);
  // An unknown id succeeds and invalidates nothing.
  ASSERT_TRUE(commands::delete_mode_file_blocking(app_, "ghost").has_value());
  // Without a mode the prefix covers every invalidation: the three from above and one for the
  // second delete. The unknown id adds none.
  EXPECT_EQ(folder_calls_.count("invalidate:"), 4);
}

// The path stored in a row is not enough to delete a file: it must lie within the mode-files
// folder. When it does not, the row still goes and the call succeeds, but the file stays.
TEST_F(DeletionTest, a_row_whose_path_leads_out_of_the_mode_files_folder_keeps_its_file) {
  const auto upload = uploaded("m", "own.txt");  // creates the mode-files folder
  const fs::path mode_folder = fs::path(path_of(upload.id)).parent_path();
  const fs::path users = outside_.path() / "users-file.txt";
  test_support::write_file(users, "mine");
  // The link itself sits inside the folder of the mode, so comparing path text alone would accept
  // it; its target lies outside.
  fs::create_symlink(users, mode_folder / "link.txt");
  struct Case {
    const char* id;
    fs::path path;
  };
  const Case cases[] = {
      {"outside", users},
      {"dot-dot", mode_folder / ".." / ".." / ".." / users.lexically_relative("/")},
      {"through-a-link", mode_folder / "link.txt"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    row_at(c.id, "m", c.path);
    ASSERT_TRUE(commands::delete_mode_file_blocking(app_, c.id).has_value());
    EXPECT_FALSE(storage::get_file(c.id).value().has_value());
    EXPECT_EQ(test_support::read_file(users), "mine");
  }
}

// A file of a connected folder is the user's own and not a stored copy. The single delete
// therefore refuses it with an explanation and keeps its row.
TEST_F(DeletionTest, a_folder_file_is_refused_by_the_single_delete) {
  const auto folder = connected("m", "project");
  const std::string id = folder.files[0].id;
  EXPECT_EQ(commands::delete_mode_file_blocking(app_, id).error(),
            "Cannot delete '" + id +
                "': this file belongs to a connected directory. Disconnect the directory first if "
                "you no longer need it.");
  EXPECT_TRUE(storage::get_file(id).value().has_value());
}

TEST_F(DeletionTest, the_cascade_removes_a_modes_rows_and_copies_but_not_its_folders_files) {
  const auto first = connected("m", "one");
  const auto second = connected("m", "two");
  for (const char* name : {"a.txt", "b.txt", "c.txt"}) uploaded("m", name);
  const auto other = uploaded("n", "other.txt");
  // mode_folder_name gives the name under which the copies of a mode are stored, so the check
  // follows the same mapping as the upload.
  const fs::path copies = mode_files_root() / commands::mode_folder_name("m");
  ASSERT_TRUE(fs::exists(copies));

  // The count covers both tables: three uploads, four files of the connected folders and the two
  // folders themselves. A failure would read as 0 and not pass.
  EXPECT_EQ(commands::delete_mode_files_blocking(app_, "m").value_or(0), 9U);  // 3 + 4 + 2
  // Each folder is stopped and cancelled exactly once.
  for (const auto* folder : {&first, &second}) {
    EXPECT_EQ(folder_calls_.count("stop:" + folder->id), 1);
    EXPECT_EQ(folder_calls_.count("cancel:" + folder->id), 1);
  }
  EXPECT_EQ(folder_calls_.count("forget:m"), 1);
  EXPECT_FALSE(fs::exists(copies));
  EXPECT_TRUE(fs::exists(outside_.path() / "one" / "a.md"));
  EXPECT_EQ(store_int("SELECT count(*) FROM mode_files WHERE mode_id = 'm'"), 0);
  EXPECT_EQ(store_int("SELECT count(*) FROM mode_directories"), 0);
  EXPECT_TRUE(fs::exists(path_of(other.id)));
  // The fallback of 99 keeps an error from passing as the expected 0 for a mode without files.
  EXPECT_EQ(commands::delete_mode_files_blocking(app_, "empty").value_or(99), 0U);
}

TEST_F(DeletionTest, a_cascade_with_a_failed_deletion_fails_and_a_failed_workspace_does_not) {
  uploaded("m", "a.txt");
  uploaded("m", "b.txt");
  // The trigger makes the database refuse to delete b.txt only, so one deletion of the cascade
  // fails while the other can succeed.
  ASSERT_TRUE(store_exec("CREATE TRIGGER test_keep_b BEFORE DELETE ON mode_files WHEN "
                         "old.filename = 'b.txt' BEGIN SELECT RAISE(ABORT, 'locked'); END")
                  .has_value());
  EXPECT_EQ(commands::delete_mode_files_blocking(app_, "m").error(), "delete mode_files: locked");
  ASSERT_TRUE(store_exec("DROP TRIGGER test_keep_b").has_value());
  folder_calls_.forget_failure = "workspace busy";
  // Just one row is left to delete, which shows that a.txt was removed although the first cascade
  // reported an error. The failing workspace cleanup does not turn this result into an error.
  EXPECT_EQ(commands::delete_mode_files_blocking(app_, "m").value_or(0), 1U);
}

TEST_F(DeletionTest, reconciling_keeps_general_and_the_active_modes) {
  for (const char* mode : {"general", "kept", "orphan-1", "orphan-2"}) {
    row_at(std::string("file-") + mode, mode, outside_.path() / mode);
  }
  // Of the four modes only orphan-1 is missing from the list, so one row goes.
  EXPECT_EQ(commands::reconcile_mode_files_impl(app_, {"general", "kept", "orphan-2"}).value_or(0),
            1U);
  // An empty list drops kept and orphan-2, but general stays without being named.
  EXPECT_EQ(commands::reconcile_mode_files_impl(app_, {}).value_or(0), 2U);
  EXPECT_THAT(storage::distinct_mode_ids().value(), ElementsAre("general"));
}

TEST_F(DeletionTest, leftover_rows_of_removed_folder_files_are_forgotten_at_start) {
  const auto folder = connected("m", "project");
  uploaded("m", "u.txt");
  // The connected folder did not report this id, so the row stands for a file that has since been
  // removed from it.
  row_at("leftover", "m", outside_.path() / "project" / "removed.md");
  commands::forget_orphan_files(app_);
  EXPECT_FALSE(storage::get_file("leftover").value().has_value());
  // The two files of the folder and the upload remain. The upload belongs to no folder either, but
  // it must not be mistaken for a leftover.
  EXPECT_EQ(store_int("SELECT count(*) FROM mode_files"), 3);
  EXPECT_EQ(folder_calls_.count("invalidate:m"), 2);  // the upload and the cleanup
}

TEST_F(DeletionTest, listings_show_uploads_and_folders_newest_first) {
  const auto older = connected("m", "older");
  const auto newer = connected("m", "newer");
  // Moves the first folder back in time, since two folders connected right after each other could
  // carry the same timestamp and leave the order open.
  ASSERT_TRUE(store_exec("UPDATE mode_directories SET created_at = 1 WHERE id = '" + older.id + "'")
                  .has_value());
  const auto upload = uploaded("m", "u.txt");
  const auto files = commands::list_mode_files_blocking("m");
  ASSERT_TRUE(files.has_value());
  // The four files of the connected folders have rows in the same mode but are not listed here;
  // they appear under their folders below.
  ASSERT_EQ(files->size(), 1U);
  EXPECT_EQ((*files)[0].id, upload.id);
  EXPECT_EQ((*files)[0].status, "ready");
  const auto folders = commands::list_mode_directories_blocking("m");
  ASSERT_TRUE(folders.has_value());
  ASSERT_EQ(folders->size(), 2U);
  EXPECT_EQ((*folders)[0].id, newer.id);
  EXPECT_EQ((*folders)[1].files.size(), 2U);
  EXPECT_TRUE(commands::list_mode_directories_blocking("none").value().empty());
}

TEST_F(DeletionTest, whether_a_mode_has_a_folder_is_answered_for_one_user_only) {
  const auto folder = connected("m", "project");
  EXPECT_EQ(commands::has_connected_directory_blocking(host().host(), "m").value_or(false), true);
  ASSERT_TRUE(commands::disconnect_mode_directory_blocking(app_, folder.id).has_value());
  // The fallback is the opposite of the expected answer here and above, so an error cannot pass
  // for a result.
  EXPECT_EQ(commands::has_connected_directory_blocking(host().host(), "m").value_or(true), false);

  // The user changes between the two identity checks.
  db::user_db::host::Host switching = host().host();
  // The counter is shared so that copies of the function go on counting together. The first two
  // questions are answered with alice and later ones with bob, which puts the change between the
  // two checks. The call must then fail, because its answer could belong to the wrong user.
  auto asks = std::make_shared<int>(0);
  switching.signed_in_uid = [asks]() -> Result<std::string> {
    return ++*asks <= 2 ? std::string("alice") : std::string("bob");
  };
  EXPECT_EQ(commands::has_connected_directory_blocking(switching, "m").error(),
            "context owner changed");
}

TEST(diagnostics_switch, on_writes_a_record_and_off_clears_it) {
  // The file name contains the process id, so the record is looked for in the log of this very
  // process.
  const fs::path log = diag::default_folder(core::env::system_env()) /
                       ("index-" + std::to_string(::getpid()) + ".log");
  commands::set_diagnostics(true);
  EXPECT_TRUE(diag::enabled());
  EXPECT_THAT(test_support::read_file(log),
              ::testing::HasSubstr(R"("phase":"diag","event":"enabled")"));
  commands::set_diagnostics(false);
  EXPECT_FALSE(diag::enabled());
}

}  // namespace deletion_test
