// The mode_files rows: reading and replacing, the uploaded-only listing, status
// writes and the interrupted rule, per-mode deletion that reports only what it
// deleted, and the removal of rows that removed folder files left behind.
#include "mode_files/storage/file_rows.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "mode_files/conversion.h"
#include "mode_files/storage/path_rules.h"
#include "mode_files_fixture.h"
#include "support/files.h"

namespace file_rows_test {

namespace storage = mode_files::storage;
using mode_files_test::ModeFilesTest;
using mode_files_test::store_exec;
using mode_files_test::store_int;
using ::testing::ElementsAre;
using ::testing::UnorderedElementsAre;

// Tests rely on these defaults: a size of 10 makes three rows of one mode total 30, and the status
// "parsing" is the starting point of the interrupted rule.
storage::ModeFile row_of(std::string id, std::string mode = "m", std::int64_t created_at = 1,
                         std::string path = "/nowhere/file.txt") {
  return {.id = std::move(id),
          .mode_id = std::move(mode),
          .filename = "file.txt",
          .mime = "text/plain",
          .size_bytes = 10,
          .local_path = std::move(path),
          .char_count = 0,
          .status = "parsing",
          .error_message = std::nullopt,
          .created_at = created_at};
}

// Marks an id as belonging to a connected folder by writing its directory_files row; a mode_files
// row with the same id then counts as a folder file. INSERT OR IGNORE lets several files share one
// folder row. A failed ASSERT here leaves this helper but not the test that called it.
void add_folder_file(const std::string& id, const std::string& mode, const std::string& dir,
                     const std::string& dir_path) {
  ASSERT_TRUE(store_exec("INSERT OR IGNORE INTO mode_directories (id, mode_id, dir_path, "
                         "created_at) VALUES ('" +
                         dir + "', '" + mode + "', '" + dir_path +
                         "', 1);"
                         "INSERT INTO directory_files (id, directory_id, mode_id, relative_path, "
                         "filename, extension, size_bytes) VALUES ('" +
                         id + "', '" + dir + "', '" + mode + "', 'x.md', 'x.md', 'md', 5)")
                  .has_value());
}

TEST_F(ModeFilesTest, a_row_reads_back_and_an_unknown_id_reads_as_none) {
  storage::ModeFile row = row_of("a");
  row.error_message = "bad";
  ASSERT_TRUE(storage::insert_mode_file(row).has_value());
  const auto got = storage::get_file("a");
  // The outer result says whether the read worked, the inner optional whether the row exists. An
  // unknown id is therefore a successful read without a value, not an error.
  ASSERT_TRUE(got.has_value() && got->has_value());
  EXPECT_EQ((*got)->local_path, row.local_path);
  EXPECT_EQ((*got)->error_message, std::optional<std::string>("bad"));
  const auto none = storage::get_file("missing");
  ASSERT_TRUE(none.has_value());
  EXPECT_FALSE(none->has_value());
}

TEST_F(ModeFilesTest, a_field_of_the_wrong_type_is_a_read_error) {
  ASSERT_TRUE(storage::insert_mode_file(row_of("a")).has_value());
  // SQLite stores a blob in a text column without converting it, so this gives the field a type
  // the reader has to refuse.
  ASSERT_TRUE(store_exec("UPDATE mode_files SET filename = x'00ff'").has_value());
  const auto got = storage::get_file("a");
  ASSERT_FALSE(got.has_value());
  EXPECT_THAT(got.error(), ::testing::HasSubstr("filename"));
  const auto listed = storage::list_files_for_mode("m");
  // One undecodable row fails the whole listing instead of being dropped from it without notice.
  ASSERT_FALSE(listed.has_value());
  EXPECT_THAT(listed.error(), ::testing::StartsWith("row decode: "));
}

TEST_F(ModeFilesTest, replacing_a_row_resets_its_parser_version_and_converted_text) {
  ASSERT_TRUE(storage::insert_mode_file(row_of("a")).has_value());
  ASSERT_TRUE(storage::update_file_converted_text("a", "text").has_value());
  // Besides the status, this write stamps the row with the current parser version, which the query
  // below checks.
  ASSERT_TRUE(storage::update_file_status("a", "ready", 4, std::nullopt).has_value());
  EXPECT_EQ(store_int("SELECT parser_version FROM mode_files"),
            mode_files::conversion::parser_version);
  // Inserting an id that exists replaces the whole row, so the version falls back to 0 and the
  // converted text to NULL; a file stored anew counts as not yet converted.
  ASSERT_TRUE(storage::insert_mode_file(row_of("a")).has_value());
  EXPECT_EQ(store_int("SELECT parser_version FROM mode_files"), 0);
  EXPECT_EQ(store_int("SELECT count(*) FROM mode_files WHERE converted_text IS NULL"), 1);
}

TEST_F(ModeFilesTest, status_and_text_writes_on_an_unknown_id_fail) {
  // An update that matches no row is reported as an error naming the id, so a write to a deleted
  // file does not pass for a success.
  const Status status = storage::update_file_status("ghost", "ready", 1, std::nullopt);
  ASSERT_FALSE(status.has_value());
  EXPECT_EQ(status.error(), "no mode_files row with id ghost");
  const Status text = storage::update_file_converted_text("ghost", "t");
  ASSERT_FALSE(text.has_value());
  EXPECT_EQ(text.error(), "no mode_files row with id ghost");
}

TEST_F(ModeFilesTest, the_listing_leaves_out_folder_files_while_the_total_counts_them) {
  ASSERT_TRUE(storage::insert_mode_file(row_of("old", "m", 1)).has_value());
  ASSERT_TRUE(storage::insert_mode_file(row_of("new", "m", 2)).has_value());
  ASSERT_TRUE(storage::insert_mode_file(row_of("folder-file", "m", 3)).has_value());
  ASSERT_TRUE(storage::insert_mode_file(row_of("other", "n", 4)).has_value());
  // This row alone takes "folder-file" out of the listing: its mode_files row looks like those of
  // the uploads.
  add_folder_file("folder-file", "m", "d", "/p");
  const auto listed = storage::list_files_for_mode("m");
  ASSERT_TRUE(listed.has_value());
  std::vector<std::string> ids;
  for (const auto& f : *listed) ids.push_back(f.id);
  // The newest row comes first: "new" was created at 2 and "old" at 1.
  EXPECT_THAT(ids, ElementsAre("new", "old"));
  // Three rows of mode "m" at 10 bytes make 30; the folder file is counted and the row of mode "n"
  // is not. The fallback of -1 keeps a read error apart from a true total of 0.
  EXPECT_EQ(storage::total_size_for_mode("m").value_or(-1), 30);
  EXPECT_EQ(storage::total_size_for_mode("empty").value_or(-1), 0);
  EXPECT_THAT(storage::distinct_mode_ids().value_or(std::vector<std::string>{}),
              UnorderedElementsAre("m", "n"));
}

TEST_F(ModeFilesTest, only_rows_left_parsing_at_the_current_version_count_as_interrupted) {
  ASSERT_TRUE(storage::insert_mode_file(row_of("never-finished", "m", 1)).has_value());
  ASSERT_TRUE(storage::insert_mode_file(row_of("retried", "m", 2)).has_value());
  ASSERT_TRUE(storage::insert_mode_file(row_of("done", "m", 3)).has_value());
  // Writing "parsing" again stamps the current version, as a second attempt would. The row then
  // differs from "never-finished", which has the same status but still has version 0.
  ASSERT_TRUE(storage::update_file_status("retried", "parsing", 0, std::nullopt).has_value());
  ASSERT_TRUE(storage::update_file_status("done", "ready", 7, std::nullopt).has_value());
  EXPECT_THAT(storage::files_with_parser_version_below(4).value_or(std::vector<std::string>{}),
              ElementsAre("never-finished"));
  // Fails "retried" alone: "never-finished" is below version 4 and "done" is no longer parsing.
  EXPECT_EQ(storage::fail_interrupted_reingests(4, "stopped twice").value_or(-1), 1);
  EXPECT_EQ(store_int("SELECT count(*) FROM mode_files WHERE id = 'retried' AND status = 'failed' "
                      "AND error_message = 'stopped twice'"),
            1);
  EXPECT_EQ(store_int("SELECT count(*) FROM mode_files WHERE status = 'parsing'"), 1);
  // The row failed above has left the "parsing" status, so a second call finds nothing to change.
  EXPECT_EQ(storage::fail_interrupted_reingests(4, "again").value_or(-1), 0);
}

TEST_F(ModeFilesTest, deleting_a_modes_files_reports_only_what_it_deleted_and_fails_on_a_refusal) {
  // No row with this id is a plain false, not an error; the fallback of true would make an error
  // fail this check.
  EXPECT_EQ(storage::delete_file_rows("ghost").value_or(true), false);
  for (const char* id : {"a", "b", "c"}) {
    ASSERT_TRUE(storage::insert_mode_file(row_of(id)).has_value());
  }
  // RAISE(ABORT) undoes just the statement it interrupts. That "a" and "c" are gone afterwards
  // shows that they were deleted by other statements than the one refused for "b".
  ASSERT_TRUE(store_exec("CREATE TRIGGER test_keep_b BEFORE DELETE ON mode_files WHEN old.id = "
                         "'b' BEGIN SELECT RAISE(ABORT, 'b is kept'); END")
                  .has_value());
  const auto refused = storage::delete_files_for_mode("m");
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error(), "delete mode_files: b is kept");
  EXPECT_EQ(store_int("SELECT count(*) FROM mode_files"), 1);

  ASSERT_TRUE(store_exec("DROP TRIGGER test_keep_b").has_value());
  // The rows deleted by the refused call are not reported again; "b" is what was left to delete.
  EXPECT_THAT(storage::delete_files_for_mode("m").value_or(std::vector<std::string>{}),
              ElementsAre("b"));
}

TEST_F(ModeFilesTest, leftover_rows_of_removed_folder_files_go_and_everything_else_stays) {
  test_support::TempDir dir;
  const auto root = dir.path() / "mode_files";
  const auto project = dir.path() / "project";
  std::filesystem::create_directories(root / "m");
  std::filesystem::create_directories(project);
  const std::string project_text = project.string();
  // Connects the project folder to mode "m" and indexes one file, which protects the mode_files
  // row of the same id.
  add_folder_file("still-indexed", "m", "d", project_text);
  ASSERT_TRUE(storage::insert_mode_file(row_of("still-indexed", "m", 1, project_text + "/x.md"))
                  .has_value());
  // The one row that should go: its path lies in the connected folder of its own mode, yet no
  // directory_files row has its id.
  ASSERT_TRUE(
      storage::insert_mode_file(row_of("leftover", "m", 2, project_text + "/gone.md")).has_value());
  // The path is in the same project, but the folder is connected to "m" and not to "n", so this
  // row stays.
  ASSERT_TRUE(
      storage::insert_mode_file(row_of("other-mode", "n", 3, project_text + "/y.md")).has_value());
  ASSERT_TRUE(storage::insert_mode_file(row_of("upload", "m", 4, (root / "m" / "u.txt").string()))
                  .has_value());
  // "project-b" begins with the text of the "project" path without lying inside it; a bare prefix
  // comparison would delete this row.
  ASSERT_TRUE(
      storage::insert_mode_file(row_of("sibling", "m", 5, project_text + "-b/z.md")).has_value());

  // Nothing happens while the mode-files folder does not exist.
  EXPECT_TRUE(storage::remove_orphan_file_rows(dir.path() / "absent").value().empty());
  EXPECT_EQ(store_int("SELECT count(*) FROM mode_files"), 5);

  // The answer lists the modes that lost rows, not the ids of the files.
  EXPECT_THAT(storage::remove_orphan_file_rows(root).value_or(std::vector<std::string>{}),
              ElementsAre("m"));
  EXPECT_EQ(store_int("SELECT count(*) FROM mode_files WHERE id = 'leftover'"), 0);
  EXPECT_EQ(store_int("SELECT count(*) FROM mode_files"), 4);
}

}  // namespace file_rows_test
