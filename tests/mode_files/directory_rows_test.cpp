// Connected-folder rows: the exclusion document's stages, the sync
// information, the all-or-none batch of file rows, and the deletions.
#include "mode_files/storage/directory_rows.h"

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <tuple>

#include "mode_files/storage/exclusions.h"
#include "mode_files/storage/file_rows.h"
#include "mode_files_fixture.h"

namespace directory_rows_test {

namespace storage = mode_files::storage;
using mode_files_test::ModeFilesTest;
using mode_files_test::store_exec;
using mode_files_test::store_int;
using ::testing::ElementsAre;

// Every folder built here has the same path, zero files and the status "connected"; only the id,
// the mode and the creation time can differ. A test that looks a folder up by path must therefore
// tell folders apart by mode, and one that checks list order must pass its own times.
storage::ModeDirectory folder_of(std::string id, std::string mode = "m", std::int64_t at = 1) {
  return {.id = std::move(id),
          .mode_id = std::move(mode),
          .dir_path = "/projects/p",
          .file_count = 0,
          .status = "connected",
          .error_message = std::nullopt,
          .created_at = at};
}

// The relative path doubles as the file name, so "src/f0.ts" is stored with its folder in both
// columns, and the extension is "md" whatever the name says. The storage calls in these tests
// accept that. A test that needs to tell rows apart by other fields overwrites them afterwards.
storage::DirectoryFile file_in(std::string id, std::string dir, std::string relative) {
  return {.id = std::move(id),
          .directory_id = std::move(dir),
          .mode_id = "m",
          .relative_path = relative,
          .filename = relative,
          .extension = "md",
          .size_bytes = 1,
          .modified_at_ms = 0,
          .content_hash = ""};
}

// Reads the raw column rather than going through the sync information, so tests can compare the
// text byte for byte and see text that does not parse. The folder must exist. The checks are
// EXPECT because gtest's ASSERT macros return without a value and do not compile in a function
// that returns a string. The lock is declared before the query, so the statement is destroyed
// while the connection is still held.
std::string stored_document(const std::string& id) {
  rag::storage::ConnectionLock lock = rag::storage::lock_connection();
  auto query = lock.get()->prepare("SELECT excluded_json FROM mode_directories WHERE id = ?1");
  EXPECT_TRUE(query.has_value() && query->bind_text(1, id).has_value());
  EXPECT_TRUE(query->step().has_value());
  return query->column_text(0);
}

// The members are reason, count and limit, in that order. A limit of nullopt is written as null in
// the document, not left out, as the expected texts below show.
const storage::ExcludedFiles unsupported{"unsupported_type", 3, std::nullopt};
const storage::ExcludedFiles capped{"directory_file_cap", 2, 100000};
const storage::ExcludedFiles invalid{"invalid_file_name", 1, std::nullopt};

TEST_F(ModeFilesTest, exclusion_stages_are_written_whole_in_stage_order) {
  ASSERT_TRUE(storage::insert_mode_directory(folder_of("d")).has_value());
  EXPECT_EQ(stored_document("d"), "{}");
  // The result says whether the stored document changed. The fallback in value_or is the opposite
  // of the expected answer throughout these tests, so a storage error fails the check instead of
  // passing for the right value. "walk" is written first here on purpose for the next check:
  // "connect" still has to come before it in the document.
  EXPECT_EQ(storage::set_directory_excluded("d", "walk", {invalid}).value_or(false), true);
  EXPECT_EQ(storage::set_directory_excluded("d", "connect", {capped, unsupported}).value_or(false),
            true);
  const std::string both =
      R"({"connect":[{"reason":"directory_file_cap","count":2,"limit":100000},)"
      R"({"reason":"unsupported_type","count":3,"limit":null}],)"
      R"("walk":[{"reason":"invalid_file_name","count":1,"limit":null}]})";
  EXPECT_EQ(stored_document("d"), both);
  // The same list again changes nothing, byte for byte.
  EXPECT_EQ(storage::set_directory_excluded("d", "connect", {capped, unsupported}).value_or(true),
            false);
  EXPECT_EQ(stored_document("d"), both);
  // Reading flattens the stages into one list: the two "connect" entries come first, then the one
  // from "walk", with each stage's own order kept. The stage names themselves are not part of the
  // result.
  const auto info = storage::get_directory_sync_info("d");
  ASSERT_TRUE(info.has_value());
  EXPECT_THAT(info->second, ElementsAre(capped, unsupported, invalid));

  // An empty list removes the stage's key instead of storing an empty array, so clearing both
  // stages brings the document back to exactly "{}", the text a new folder starts with.
  EXPECT_EQ(storage::set_directory_excluded("d", "connect", {}).value_or(false), true);
  EXPECT_EQ(storage::set_directory_excluded("d", "walk", {}).value_or(false), true);
  EXPECT_EQ(stored_document("d"), "{}");
  // Clearing a stage that is already absent counts as no change. An unknown folder also answers
  // false and is not an error, so a caller cannot tell the two apart by this result.
  EXPECT_EQ(storage::set_directory_excluded("d", "walk", {}).value_or(true), false);
  EXPECT_EQ(storage::set_directory_excluded("ghost", "walk", {invalid}).value_or(true), false);
}

TEST_F(ModeFilesTest, an_unreadable_exclusion_document_reads_as_empty) {
  ASSERT_TRUE(storage::insert_mode_directory(folder_of("d")).has_value());
  ASSERT_TRUE(storage::set_directory_last_synced("d", 1234).has_value());
  // Each text breaks a different rule: the top level is not an object, the text is not JSON, an
  // entry lacks its reason, a count is negative, a stage is not an array, and text follows a
  // complete document. One bad entry is enough to make the whole document read as empty.
  for (const char* broken :
       {"[]", "not json", R"({"walk":[{"count":1}]})", R"({"walk":[{"reason":"x","count":-1}]})",
        R"({"walk":{}})", R"({"walk":[]} trailing)"}) {
    SCOPED_TRACE(broken);
    // The statement has no WHERE, which is enough because the test stores a single folder. The
    // text is pasted into an SQL literal, so a new case must not contain a single quote.
    ASSERT_TRUE(
        store_exec(std::string("UPDATE mode_directories SET excluded_json = '") + broken + "'")
            .has_value());
    const auto info = storage::get_directory_sync_info("d");
    ASSERT_TRUE(info.has_value());
    // The unreadable exclusions must not take the rest of the row with them: the sync time set
    // before the loop is still returned, and the call as a whole succeeds.
    EXPECT_EQ(info->first, 1234);
    EXPECT_TRUE(info->second.empty());
    // An empty stage leaves the broken text alone; a stage replaces it.
    EXPECT_EQ(storage::set_directory_excluded("d", "walk", {}).value_or(true), false);
    EXPECT_EQ(stored_document("d"), broken);
    // A non-empty stage starts from an empty document when the old text cannot be read, so nothing
    // of the broken text is carried over and the result holds this stage alone.
    EXPECT_EQ(storage::set_directory_excluded("d", "walk", {invalid}).value_or(false), true);
    EXPECT_EQ(stored_document("d"),
              R"({"walk":[{"reason":"invalid_file_name","count":1,"limit":null}]})");
  }
  // An unknown folder is answered with success and a sync time of 0, not with an error.
  const auto none = storage::get_directory_sync_info("ghost");
  ASSERT_TRUE(none.has_value());
  EXPECT_EQ(none->first, 0);
}

TEST_F(ModeFilesTest, a_batch_of_file_rows_is_stored_whole_or_not_at_all) {
  ASSERT_TRUE(storage::insert_mode_directory(folder_of("d")).has_value());
  ASSERT_TRUE(storage::insert_directory_files({file_in("f1", "d", "b.md")}).has_value());
  // Only "f1" is taken, by the row for b.md. The ids "f2" and "f3" are free, so a count of 1
  // afterwards proves that the rows on either side of the clash were dropped along with it.
  const Status clash = storage::insert_directory_files(
      {file_in("f2", "d", "a.md"), file_in("f1", "d", "c.md"), file_in("f3", "d", "d.md")});
  ASSERT_FALSE(clash.has_value());
  EXPECT_THAT(clash.error(), ::testing::StartsWith("insert directory_file: "));
  EXPECT_EQ(store_int("SELECT count(*) FROM directory_files"), 1);
  // This batch uses "f2" and "f3" again, which succeeds only because the failed batch left neither
  // behind.
  ASSERT_TRUE(
      storage::insert_directory_files({file_in("f2", "d", "a.md"), file_in("f3", "d", "B.md")})
          .has_value());
  const auto listed = storage::list_directory_files("d");
  ASSERT_TRUE(listed.has_value());
  std::vector<std::string> order;
  for (const auto& f : *listed) order.push_back(f.relative_path);
  // Paths are listed in byte order, where capitals come before small letters: "B" is 0x42, "a" is
  // 0x61 and "b" is 0x62. An order that ignored case would put "a.md" first.
  EXPECT_THAT(order, ElementsAre("B.md", "a.md", "b.md"));
  EXPECT_EQ(storage::directory_file_exists("f3").value_or(false), true);

  // An empty batch needs no store.
  rag::commands::reset_rag_state();
  EXPECT_TRUE(storage::insert_directory_files({}).has_value());
}

// The batch is written in id order; ids that share their first eight bytes,
// ids shorter than that and ids with bytes above 0x7f must each keep their own
// row, with that row's own fields.
TEST_F(ModeFilesTest, a_batch_keeps_every_row_whatever_its_id) {
  ASSERT_TRUE(storage::insert_mode_directory(folder_of("d")).has_value());
  // Four ids start with "abcdefgh" and differ only after it, or by ending there, so a comparison
  // of the first eight bytes alone sees them as equal. "abcdefg" and "abcdefgi" are their near
  // neighbours. The id that begins with byte 0xc3 would sort differently if bytes were compared as
  // signed values.
  const std::vector<std::string> ids = {"abcdefgh-2", "abcdefgh-10", "abcdefgh",          "abc",
                                        "ab",         "abcdefgh-1",  "\xc3\xa9t\xc3\xa9", "zz",
                                        "abcdefg",    "abcdefgi"};
  std::vector<storage::DirectoryFile> batch;
  for (std::size_t i = 0; i < ids.size(); ++i) {
    storage::DirectoryFile f = file_in(ids[i], "d", "p" + std::to_string(i) + ".md");
    // The size carries the row's position in the batch. The list comes back in path order, so this
    // number is what leads from a stored row to the id, path and hash it was given.
    f.size_bytes = static_cast<std::int64_t>(i);
    f.content_hash = "hash-" + ids[i];
    batch.push_back(std::move(f));
  }
  ASSERT_TRUE(storage::insert_directory_files(batch).has_value());
  const auto listed = storage::list_directory_files("d");
  ASSERT_TRUE(listed.has_value());
  ASSERT_EQ(listed->size(), ids.size());
  for (const storage::DirectoryFile& f : *listed) {
    SCOPED_TRACE(f.id);
    // A negative size would turn into a huge unsigned value here, so the bound check below catches
    // it as well as a size that is too large, before it is used as an index.
    const auto at = static_cast<std::size_t>(f.size_bytes);
    ASSERT_LT(at, ids.size());
    EXPECT_EQ(f.id, ids[at]);
    EXPECT_EQ(f.relative_path, "p" + std::to_string(at) + ".md");
    EXPECT_EQ(f.content_hash, "hash-" + ids[at]);
  }
}

// One column of the first row, as text ("" when the query answers no row).
std::string store_text(std::string_view sql, int column = 0) {
  rag::storage::ConnectionLock lock = rag::storage::lock_connection();
  auto query = lock.get()->prepare(sql);
  // Failures are returned as text instead of being thrown or hidden, so a comparison with an
  // expected value such as "ok" fails and prints the database's message.
  if (!query.has_value()) return "prepare: " + query.error();
  auto step = query->step();
  if (!step.has_value()) return "step: " + step.error();
  return *step == platform::sqlite::Step::row ? query->column_text(column) : std::string();
}

// Ids count down while paths count up: for a count of 3 the rows are 00003 with src/f0.ts, 00002
// with src/f1.ts and 00001 with src/f2.ts. The input is thus in reverse id order, and the last
// element holds the smallest id. Padding to five digits keeps text order equal to number order up
// to 99999.
std::vector<storage::DirectoryFile> numbered_files(std::string_view prefix, std::string dir,
                                                   int count) {
  std::vector<storage::DirectoryFile> out;
  for (int i = 0; i < count; ++i) {
    out.push_back(
        file_in(fmt::format("{}-{:05}", prefix, count - i), dir, fmt::format("src/f{}.ts", i)));
  }
  return out;
}

// Large batches may have the folder index built again around them; whichever
// way a batch is written, the index keeps its stored text, holds exactly the
// table's rows (integrity check) and answers each folder's rows, and a failed
// batch leaves table and index as they were.
TEST_F(ModeFilesTest, large_batches_keep_the_folder_index_whole) {
  struct Case {
    std::string_view name;
    int rows_before;             // in folder "old"
    int batch;                   // into `folder`
    bool clash;                  // the batch's last row repeats an id already stored
    std::string folder = "new";  // "new" sorts before "old", "zzz" after it
  };
  // The sizes cover a batch far larger than the table, one smaller than it but still large, and a
  // small one, because the way a batch is written may depend on both numbers. Each failing case
  // repeats the sizes of a succeeding one, so both outcomes are checked for them.
  const Case cases[] = {
      {"batch larger than the table", 10, 1'200, false},
      {"batch smaller than the table", 1'500, 1'000, false},
      {"small batch", 3, 20, false},
      {"failing batch larger than the table", 10, 1'200, true},
      {"failing batch smaller than the table", 1'500, 1'000, true},
      {"batch into an empty table", 0, 1'200, false},
      {"batch of a folder sorting last", 10, 1'200, false, "zzz"},
      {"failing batch of a folder sorting last", 10, 1'200, true, "zzz"},
  };
  const std::string index_sql =
      "SELECT sql FROM sqlite_master WHERE name = 'idx_directory_files_directory_id'";
  // Taken once before any batch, so that each case is compared with the index definition as it
  // first was, character for character.
  const std::string index_text = store_text(index_sql);
  // Without this check a missing index would go unnoticed, since store_text answers "" for no row
  // and the later comparisons would set "" against "".
  ASSERT_THAT(index_text, ::testing::HasSubstr("directory_files(directory_id)"));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // File rows go first because they refer to their folder and the connection enforces foreign
    // keys at this point.
    ASSERT_TRUE(
        store_exec("DELETE FROM directory_files; DELETE FROM mode_directories").has_value());
    ASSERT_TRUE(storage::insert_mode_directory(folder_of("old")).has_value());
    ASSERT_TRUE(storage::insert_mode_directory(folder_of(c.folder)).has_value());
    if (c.rows_before > 0) {
      ASSERT_TRUE(
          storage::insert_directory_files(numbered_files("old", "old", c.rows_before)).has_value());
    }
    std::vector<storage::DirectoryFile> batch = numbered_files("new", c.folder, c.batch);
    // The stored folder "old" always contains "old-00001" when it has rows. That id sorts after
    // every "new-" id, so in id order the clash is reached only after the rest of the batch, when
    // there is the most to undo.
    if (c.clash) batch.back().id = c.rows_before > 0 ? "old-00001" : batch.front().id;
    const Status written = storage::insert_directory_files(batch);
    EXPECT_EQ(written.has_value(), !c.clash);
    const int expected_new = c.clash ? 0 : c.batch;
    EXPECT_EQ(store_text(index_sql), index_text);
    // SQLite's integrity check also compares each index with its table and reports entries that
    // are missing, which the row counts alone might not reveal.
    EXPECT_EQ(store_text("PRAGMA integrity_check"), "ok");
    // Switched off around a large batch's transaction, on again after it,
    // whether it was committed or rolled back.
    EXPECT_EQ(store_int("PRAGMA foreign_keys"), 1);
    EXPECT_EQ(store_int("SELECT count(*) FROM directory_files"), c.rows_before + expected_new);
    EXPECT_EQ(store_int("SELECT count(*) FROM directory_files WHERE directory_id = 'old'"),
              c.rows_before);
    EXPECT_EQ(store_int(fmt::format(
                  "SELECT count(*) FROM directory_files WHERE directory_id = '{}'", c.folder)),
              expected_new);
    // Column 3 of EXPLAIN QUERY PLAN is the readable detail, which names the index a step uses.
    // This shows that the planner still picks the folder index after the batch, beyond the index
    // merely being present.
    EXPECT_THAT(store_text(fmt::format("EXPLAIN QUERY PLAN SELECT id FROM directory_files WHERE "
                                       "directory_id = '{}'",
                                       c.folder),
                           3),
                ::testing::HasSubstr("idx_directory_files_directory_id"));
  }
}

// Large batches look their folders up once, with the connection's own checks
// switched off around the transaction; whatever the size, a folder without its
// row fails the batch with the same text, stores nothing, and the connection's
// switch is as it was before.
TEST_F(ModeFilesTest, batches_fail_for_a_missing_folder_whatever_their_size) {
  struct Case {
    std::string_view name;
    int rows;
    // Row i takes folder i modulo the list's length. With {"real", "ghost"} and 1200 rows, the
    // even rows belong to the existing folder and the odd ones to the missing one, 600 each.
    std::vector<std::string> folders;  // the rows' folders, in turn
    bool keys_off;                     // the connection's checks off beforehand
    bool stored;
  };
  const Case cases[] = {
      {"small batch, folder missing", 20, {"ghost"}, false, false},
      {"large batch, folder missing", 1'200, {"ghost"}, false, false},
      {"large batch, one of two folders missing", 1'200, {"real", "ghost"}, false, false},
      {"large batch, two folders", 1'200, {"real", "other"}, false, true},
      {"small batch, two folders", 20, {"real", "other"}, false, true},
      {"large batch, checks off, folder missing", 1'200, {"ghost"}, true, true},
  };
  // Filled by the first failing case, which has to stay the small batch at the top of the table.
  // The failures of the large batches are then held to that same text.
  std::string small_failure;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(store_exec("DELETE FROM directory_files; DELETE FROM mode_directories; PRAGMA "
                           "foreign_keys = ON")
                    .has_value());
    ASSERT_TRUE(storage::insert_mode_directory(folder_of("real")).has_value());
    ASSERT_TRUE(storage::insert_mode_directory(folder_of("other")).has_value());
    if (c.keys_off) {
      ASSERT_TRUE(store_exec("PRAGMA foreign_keys = OFF").has_value());
    }
    std::vector<storage::DirectoryFile> batch;
    for (int i = 0; i < c.rows; ++i) {
      batch.push_back(file_in(fmt::format("f-{:05}", i),
                              c.folders[static_cast<std::size_t>(i) % c.folders.size()],
                              fmt::format("src/f{}.ts", i)));
    }
    const Status written = storage::insert_directory_files(batch);
    EXPECT_EQ(written.has_value(), c.stored);
    if (!written.has_value()) {
      EXPECT_THAT(written.error(), ::testing::StartsWith("insert directory_file: "));
      EXPECT_THAT(written.error(), ::testing::HasSubstr("FOREIGN KEY constraint failed"));
      if (small_failure.empty()) small_failure = written.error();
      EXPECT_EQ(written.error(), small_failure);
    }
    EXPECT_EQ(store_int("SELECT count(*) FROM directory_files"), c.stored ? c.rows : 0);
    // The batch must put back the value it found, not simply switch the checks on: in the last
    // case they were off beforehand and have to remain off.
    EXPECT_EQ(store_int("PRAGMA foreign_keys"), c.keys_off ? 0 : 1);
    EXPECT_EQ(store_text("PRAGMA integrity_check"), "ok");
  }
  // The last case ends with the checks off and 1200 rows that belong to no folder. Turning the
  // checks on does not examine existing rows, so they are deleted as well.
  ASSERT_TRUE(store_exec("DELETE FROM directory_files; PRAGMA foreign_keys = ON").has_value());
}

// Returns a tuple of references, which lets one comparison cover all the fields. The row must
// outlive the tuple, so do not pass a temporary and keep the result. A field added to the row has
// to be added here too, or a mix-up in it would go unseen.
auto row_fields(const storage::DirectoryFile& f) {
  return std::tie(f.id, f.directory_id, f.mode_id, f.relative_path, f.filename, f.extension,
                  f.size_bytes, f.modified_at_ms, f.content_hash);
}

// Rows go to the table several to a statement step; at every size (a single
// statement, whole steps, a shorter last step) each row keeps its own fields,
// and a clash in the last step leaves nothing of the earlier ones.
TEST_F(ModeFilesTest, batches_of_any_size_keep_each_rows_own_fields) {
  struct Case {
    int rows;
    bool clash_last;
  };
  // The sizes lie just below, at and just above 64, and one above 128. 1065 is 16 times 64 plus
  // 41, so it leaves a remainder after many full groups. The two clashing sizes, 130 and 1065, are
  // not multiples of 64 either.
  const Case cases[] = {{1, false},   {63, false},    {64, false}, {65, false},
                        {129, false}, {1'065, false}, {130, true}, {1'065, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(fmt::format("{} rows{}", c.rows, c.clash_last ? ", last clashes" : ""));
    ASSERT_TRUE(
        store_exec("DELETE FROM directory_files; DELETE FROM mode_directories").has_value());
    ASSERT_TRUE(storage::insert_mode_directory(folder_of("d")).has_value());
    std::vector<storage::DirectoryFile> batch;
    for (int i = 0; i < c.rows; ++i) {
      // Ids in descending order, so the rows are written in another order
      // than given.
      storage::DirectoryFile f =
          file_in(fmt::format("id-{:05}", c.rows - i), "d", fmt::format("dir/{}.md", i));
      // The mode repeats every three rows and the extension every two, while the other fields are
      // unique to their row. A value taken from a neighbouring row or column therefore shows up.
      // The file's mode need not equal its folder's mode "m"; it is stored as given.
      f.mode_id = fmt::format("m{}", i % 3);
      f.filename = fmt::format("{}.md", i);
      f.extension = i % 2 == 0 ? "md" : "txt";
      f.size_bytes = i;
      f.modified_at_ms = 1'000 + i;
      f.content_hash = fmt::format("h{}", i);
      batch.push_back(std::move(f));
    }
    // The largest id twice: written last, after every earlier step.
    if (c.clash_last) batch.back().id = batch.front().id;
    const Status written = storage::insert_directory_files(batch);
    EXPECT_EQ(written.has_value(), !c.clash_last);
    if (c.clash_last) {
      EXPECT_THAT(written.error(), ::testing::StartsWith("insert directory_file: "));
      EXPECT_EQ(store_int("SELECT count(*) FROM directory_files"), 0);
      // Nothing was stored, so there are no rows to compare; the listing below applies only to
      // successful batches.
      continue;
    }
    const auto listed = storage::list_directory_files("d");
    ASSERT_TRUE(listed.has_value());
    ASSERT_EQ(listed->size(), batch.size());
    for (const storage::DirectoryFile& f : *listed) {
      ASSERT_GE(f.size_bytes, 0);
      ASSERT_LT(f.size_bytes, c.rows);
      // The size is the row's index in the batch, and the two checks above keep it in range. The
      // batch is still in the order it was given, although the rows were written by id and listed
      // by path.
      EXPECT_EQ(row_fields(f), row_fields(batch[static_cast<std::size_t>(f.size_bytes)]));
    }
  }
}

TEST_F(ModeFilesTest, folder_deletions_take_their_own_rows_and_leave_uploads) {
  ASSERT_TRUE(storage::insert_mode_directory(folder_of("d1", "m", 1)).has_value());
  ASSERT_TRUE(storage::insert_mode_directory(folder_of("d2", "m", 2)).has_value());
  ASSERT_TRUE(storage::insert_directory_files({file_in("f1", "d1", "a.md")}).has_value());
  ASSERT_TRUE(storage::insert_directory_files({file_in("f2", "d2", "a.md")}).has_value());
  // Files from connected folders also have a row in mode_files under the same id. "upload" has no
  // counterpart in directory_files, and that is what must spare it when folders are deleted.
  for (const char* id : {"f1", "f2", "upload"}) {
    ASSERT_TRUE(storage::insert_mode_file({.id = id,
                                           .mode_id = "m",
                                           .filename = "a",
                                           .mime = "text/plain",
                                           .size_bytes = 1,
                                           .local_path = "/x",
                                           .char_count = 0,
                                           .status = "ready",
                                           .error_message = std::nullopt,
                                           .created_at = 1})
                    .has_value());
  }
  ASSERT_TRUE(storage::upsert_repository_monitor_state({.directory_id = "d1",
                                                        .branch = "main",
                                                        .commit_hash = std::nullopt,
                                                        .detached = false,
                                                        .last_successful_update_ms = 5})
                  .has_value());
  // Any value other than zero reads as detached, not just 1.
  ASSERT_TRUE(store_exec("UPDATE repository_monitor_state SET detached = 2").has_value());
  EXPECT_TRUE(storage::get_repository_monitor_state("d1").value()->detached);

  // A file id of another folder deletes nothing.
  EXPECT_EQ(storage::delete_directory_file_row("f1", "d2").value_or(true), false);
  // With the right folder the file disappears from both tables, so its mode_files row has to be
  // gone as well.
  EXPECT_EQ(storage::delete_directory_file_row("f2", "d2").value_or(false), true);
  EXPECT_EQ(store_int("SELECT count(*) FROM mode_files WHERE id = 'f2'"), 0);

  // Deleting the folder removes "f1" and the monitor state. Since "f2" went earlier, the single
  // mode_files row left is the upload. A second call finds no folder and answers false.
  EXPECT_EQ(storage::delete_directory_rows("d1").value_or(false), true);
  EXPECT_EQ(store_int("SELECT count(*) FROM mode_files"), 1);
  EXPECT_EQ(store_int("SELECT count(*) FROM repository_monitor_state"), 0);
  EXPECT_EQ(storage::delete_directory_rows("d1").value_or(true), false);

  // The trigger makes the database refuse the deletion of "d2", the only folder left in mode "m",
  // so the error path can be tested with a known message.
  ASSERT_TRUE(store_exec("CREATE TRIGGER test_keep_d2 BEFORE DELETE ON mode_directories WHEN "
                         "old.id = 'd2' BEGIN SELECT RAISE(ABORT, 'd2 is kept'); END")
                  .has_value());
  const auto refused = storage::delete_directories_for_mode("m");
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error(), "delete mode_directories: d2 is kept");
  ASSERT_TRUE(store_exec("DROP TRIGGER test_keep_d2").has_value());
  // The answer lists the ids of the folders that were deleted. Finding "d2" in it also shows that
  // the refused attempt had left the folder in place.
  EXPECT_THAT(storage::delete_directories_for_mode("m").value_or(std::vector<std::string>{}),
              ElementsAre("d2"));
}

TEST_F(ModeFilesTest, single_statement_folder_writes_change_their_row_and_ignore_unknown_ids) {
  // The later folder is stored first, and its id and mode also sort first. Only the creation time
  // puts "older" ahead in the full listing checked at the end.
  ASSERT_TRUE(storage::insert_mode_directory(folder_of("newer", "m", 2)).has_value());
  ASSERT_TRUE(storage::insert_mode_directory(folder_of("older", "n", 1)).has_value());
  ASSERT_TRUE(storage::insert_directory_files({file_in("f", "newer", "a.md")}).has_value());
  ASSERT_TRUE(storage::update_directory_status("newer", "index_failed", "disk gone").has_value());
  ASSERT_TRUE(storage::update_directory_file_count("newer", 7).has_value());
  ASSERT_TRUE(storage::update_directory_file_manifest("f", 99, 1234, "abc").has_value());
  // An update that matches no row is still a success. Unlike the exclusion and deletion calls,
  // these return no flag, so a caller does not learn that the id was unknown.
  for (const char* ghost : {"ghost"}) {
    EXPECT_TRUE(storage::update_directory_status(ghost, "indexed", std::nullopt).has_value());
    EXPECT_TRUE(storage::set_directory_last_synced(ghost, 1).has_value());
    EXPECT_TRUE(storage::update_directory_file_count(ghost, 1).has_value());
    EXPECT_TRUE(storage::update_directory_file_manifest(ghost, 1, 1, "").has_value());
  }
  const auto folder = storage::get_directory("newer").value();
  ASSERT_TRUE(folder.has_value());
  EXPECT_EQ(folder->status, "index_failed");
  EXPECT_EQ(folder->error_message, std::optional<std::string>("disk gone"));
  EXPECT_EQ(folder->file_count, 7);
  const auto file = storage::list_directory_files("newer").value();
  ASSERT_EQ(file.size(), 1U);
  EXPECT_EQ(file[0].size_bytes, 99);
  EXPECT_EQ(file[0].modified_at_ms, 1234);
  EXPECT_EQ(file[0].content_hash, "abc");
  ASSERT_TRUE(storage::update_directory_status("newer", "indexed", std::nullopt).has_value());
  // Passing no message clears the one stored earlier; "disk gone" must not survive a later good
  // status.
  EXPECT_FALSE(storage::get_directory("newer").value()->error_message.has_value());

  const auto listed = storage::list_all_mode_directories();
  ASSERT_TRUE(listed.has_value());
  std::vector<std::string> all;
  for (const auto& d : *listed) all.push_back(d.id);
  EXPECT_THAT(all, ElementsAre("older", "newer"));
  // Both folders have the same path, so the mode decides which one is found. The path is compared
  // exactly: with a trailing slash it finds nothing, and that is an empty result, not an error.
  EXPECT_EQ(storage::find_directory_by_path("/projects/p", "n").value()->id, "older");
  EXPECT_FALSE(storage::find_directory_by_path("/projects/p/", "n").value().has_value());
  EXPECT_FALSE(storage::get_repository_monitor_state("newer").value().has_value());
}

TEST_F(ModeFilesTest, a_folder_deletion_failing_at_any_step_leaves_every_row_of_the_folder) {
  ASSERT_TRUE(storage::insert_mode_directory(folder_of("d")).has_value());
  ASSERT_TRUE(storage::insert_directory_files({file_in("f", "d", "a.md")}).has_value());
  // Together with the two calls above, this puts one row in each of the five tables. A row trigger
  // fires only when there is a row to delete, so a table left empty would let its round of the
  // loop succeed.
  ASSERT_TRUE(store_exec("INSERT INTO mode_files (id, mode_id, filename, mime, size_bytes, "
                         "local_path, created_at) VALUES ('f', 'm', 'a.md', 'text/markdown', 1, "
                         "'/projects/p/a.md', 1);"
                         "INSERT INTO repository_monitor_state (directory_id) VALUES ('d');"
                         "INSERT INTO mode_agent_sessions (directory_id, agent, session_id, title, "
                         "created_at) VALUES ('d', 'a', 's', 't', 1)")
                  .has_value());
  struct Step {
    const char* table;
    const char* label;
  };
  const Step steps[] = {{"mode_files", "delete mode_files"},
                        {"directory_files", "delete directory_files"},
                        {"repository_monitor_state", "delete repository_monitor_state"},
                        {"mode_agent_sessions", "delete mode_agent_sessions"},
                        {"mode_directories", "delete mode_directories"}};
  // Adds up the rows of all five tables, so 5 means that everything is still there and 0 that
  // nothing is left.
  const std::string every_row =
      "SELECT (SELECT count(*) FROM mode_files) + (SELECT count(*) FROM directory_files) + "
      "(SELECT count(*) FROM repository_monitor_state) + (SELECT count(*) FROM "
      "mode_agent_sessions) + (SELECT count(*) FROM mode_directories)";
  for (const Step& step : steps) {
    SCOPED_TRACE(step.table);
    ASSERT_TRUE(store_exec(std::string("CREATE TRIGGER test_fail BEFORE DELETE ON ") + step.table +
                           " BEGIN SELECT RAISE(ABORT, 'refused'); END")
                    .has_value());
    // Each round refuses the deletion in one table, and the label in the error tells which step
    // failed. The steps that had already run must be undone, which is also why the same five rows
    // can serve every round.
    const auto deleted = storage::delete_directory_rows("d");
    ASSERT_FALSE(deleted.has_value());
    EXPECT_EQ(deleted.error(), std::string(step.label) + ": refused");
    EXPECT_EQ(store_int(every_row), 5);
    // The next round creates a trigger of the same name, which SQLite would refuse while this one
    // exists.
    ASSERT_TRUE(store_exec("DROP TRIGGER test_fail").has_value());
  }
  EXPECT_EQ(storage::delete_directory_rows("d").value_or(false), true);
  EXPECT_EQ(store_int(every_row), 0);
}

}  // namespace directory_rows_test
