// Uploading documents and notes into a mode: the type rules, the limits taken
// as one step, sources that are not regular files, folder names that never
// collide, and notes whose names cannot leave their mode's folder.
#include "mode_files/commands/upload.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <thread>

#include "core/json.h"
#include "mode_files/commands/helpers.h"
#include "mode_files/indexer.h"
#include "mode_files/storage/directory_rows.h"
#include "mode_files/storage/file_rows.h"
#include "mode_files_fixture.h"
#include "support/files.h"

namespace upload_test {

namespace fs = std::filesystem;
namespace commands = mode_files::commands;
namespace storage = mode_files::storage;
using mode_files_test::ModeFilesTest;
using mode_files_test::store_int;

class UploadTest : public ModeFilesTest {
 protected:
  fs::path source(const std::string& name, std::string_view bytes = "hello") {
    const fs::path path = sources_.path() / name;
    test_support::write_file(path, bytes);
    return path;
  }
  // Waits for the ingest of `id` to reach an end status.
  void settle(const std::string& id) { EXPECT_TRUE(events_.wait_for_end(id)) << id; }
  Result<commands::ModeFileDto> upload(std::string_view mode, const fs::path& path) {
    return commands::upload_mode_file_blocking(app_, mode, path.string());
  }

  test_support::TempDir sources_{"bv-upload-src"};
};

TEST_F(UploadTest, types_are_chosen_by_the_lower_cased_extension) {
  const fs::path report = source("Report.PDF");
  const auto accepted = upload("m", report);
  ASSERT_TRUE(accepted.has_value()) << accepted.error();
  EXPECT_EQ(accepted->filename, "Report.PDF");
  EXPECT_EQ(accepted->mime, "application/pdf");
  EXPECT_EQ(accepted->status, "parsing");
  EXPECT_EQ(accepted->size_bytes, 5);
  const auto row = storage::get_file(accepted->id).value();
  ASSERT_TRUE(row.has_value());
  EXPECT_EQ(fs::path(row->local_path),
            mode_files_root() / commands::mode_folder_name("m") / (accepted->id + ".pdf"));
  EXPECT_EQ(test_support::read_file(row->local_path), "hello");
  settle(accepted->id);

  struct Case {
    std::string name;
    std::string refusal;
  };
  const Case cases[] = {
      {"main.ts",
       "unsupported file type: .ts. Code and config files are attached by connecting their "
       "folder, not uploaded one by one."},
      {"setup.exe", "unsupported file type: .exe (supported: pdf, txt, md, docx, xlsx, pptx, csv)"},
      {"README", "source file has no extension"},
      {"x.", "unsupported file type: . (supported: pdf, txt, md, docx, xlsx, pptx, csv)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto refused = upload("m", source(c.name));
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error(), c.refusal);
  }
  const fs::path missing = sources_.path() / "missing.txt";
  EXPECT_EQ(upload("refused-mode", missing).error(),
            "source path does not exist: " + missing.string());
  EXPECT_EQ(folder_calls_.count("invalidate:refused-mode"), 1);
  EXPECT_EQ(upload("   ", report).error(), "mode_id is required");
  EXPECT_EQ(store_int("SELECT count(*) FROM mode_files"), 1);
}

TEST_F(UploadTest, a_named_pipe_is_refused_without_waiting_for_a_writer) {
  const fs::path fifo = sources_.path() / "x.txt";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  fs::create_symlink(fifo, sources_.path() / "link.txt");
  for (const fs::path& path : {fifo, sources_.path() / "link.txt"}) {
    const auto refused = upload("m", path);
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error(), "source is not a regular file: " + path.string());
  }
  EXPECT_EQ(store_int("SELECT count(*) FROM mode_files"), 0);
}

TEST_F(UploadTest, two_uploads_at_once_into_a_mode_with_nine_files_leave_room_for_one) {
  for (int i = 0; i < 9; ++i) {
    ASSERT_TRUE(storage::insert_mode_file({.id = "old" + std::to_string(i),
                                           .mode_id = "m",
                                           .filename = "a.txt",
                                           .mime = "text/plain",
                                           .size_bytes = 1,
                                           .local_path = "/x",
                                           .char_count = 0,
                                           .status = "ready",
                                           .error_message = std::nullopt,
                                           .created_at = i})
                    .has_value());
  }
  // Files of connected folders do not count toward the ten.
  ASSERT_TRUE(storage::insert_mode_directory({.id = "d",
                                              .mode_id = "m",
                                              .dir_path = "/p",
                                              .file_count = 2,
                                              .status = "connected",
                                              .error_message = std::nullopt,
                                              .created_at = 1})
                  .has_value());
  ASSERT_TRUE(storage::insert_directory_files({{"df1", "d", "m", "a.md", "a.md", "md", 1, 0, ""},
                                               {"df2", "d", "m", "b.md", "b.md", "md", 1, 0, ""}})
                  .has_value());
  const fs::path one = source("one.txt");
  const fs::path two = source("two.txt");
  Result<commands::ModeFileDto> first = error("not run");
  Result<commands::ModeFileDto> second = error("not run");
  std::thread a([&] { first = upload("m", one); });
  std::thread b([&] { second = upload("m", two); });
  a.join();
  b.join();
  ASSERT_NE(first.has_value(), second.has_value());
  const auto& refused = first.has_value() ? second : first;
  EXPECT_EQ(refused.error(),
            "File limit reached: a mode can have up to 10 files. Delete a file to add another.");
  settle(first.has_value() ? first->id : second->id);
  EXPECT_EQ(storage::list_files_for_mode("m").value().size(), 10U);
}

TEST_F(UploadTest, sizes_are_held_to_fifty_mebibytes_per_file_and_per_mode) {
  constexpr std::int64_t cap = 52'428'800;
  const fs::path exact = sources_.path() / "exact.csv";
  const fs::path over = sources_.path() / "over.csv";
  test_support::write_file(exact, "");
  test_support::write_file(over, "");
  fs::resize_file(exact, cap);
  fs::resize_file(over, cap + 1);
  EXPECT_EQ(upload("big", over).error(),
            "This file is 50.0 MB. A mode can hold at most 50 MB of files.");
  const auto fits = upload("big", exact);
  ASSERT_TRUE(fits.has_value()) << fits.error();
  EXPECT_EQ(fits->size_bytes, cap);
  settle(fits->id);
  EXPECT_EQ(upload("big", source("tiny.txt", "x")).error(),
            "Mode storage cap exceeded: 50.0 MB used of 50 MB. Delete some files to free space.");
}

TEST_F(UploadTest, mode_ids_that_sanitise_alike_get_folders_of_their_own) {
  const auto eu_slash = upload("sales/eu", source("a.txt", "slash"));
  const auto eu_underscore = upload("sales_eu", source("b.txt", "underscore"));
  ASSERT_TRUE(eu_slash.has_value() && eu_underscore.has_value());
  settle(eu_slash->id);
  settle(eu_underscore->id);
  const fs::path slash_path = storage::get_file(eu_slash->id).value()->local_path;
  const fs::path underscore_path = storage::get_file(eu_underscore->id).value()->local_path;
  EXPECT_NE(slash_path.parent_path(), underscore_path.parent_path());
  EXPECT_EQ(slash_path.parent_path().parent_path(), mode_files_root());
  EXPECT_THAT(slash_path.parent_path().filename().string(), ::testing::StartsWith("sales_eu-"));
  EXPECT_THAT(underscore_path.parent_path().filename().string(),
              ::testing::StartsWith("sales_eu-"));
  struct Case {
    std::string mode_id;
    std::string prefix;
  };
  const Case cases[] = {
      {"sales/eu team", "sales_eu_team-"}, {" sales ", "_sales_-"}, {"caf\xC3\xA9", "caf_-"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode_id);
    const std::string name = commands::mode_folder_name(c.mode_id);
    ASSERT_EQ(name.size(), c.prefix.size() + 8);
    EXPECT_TRUE(name.starts_with(c.prefix));
    EXPECT_EQ(name.find_first_not_of("0123456789abcdef", c.prefix.size()), std::string::npos);
  }
}

TEST_F(UploadTest, a_note_stays_in_its_mode_folder_whatever_its_name) {
  test_support::TempDir tmp("bv-note-tmp");
  ASSERT_EQ(::setenv("TMPDIR", tmp.path().c_str(), 1), 0);
  struct Case {
    std::string wanted;
    std::string stored_as;  // empty: refused with `refusal`
    std::string refusal;
  };
  const Case cases[] = {
      {"../../a!.md", "a.md", ""},
      {"../../My Notes!.md", "MyNotes.md", ""},
      {"Plan.MD", "Plan.MD.md", ""},
      {"!!!", "", "filename is empty after sanitisation"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.wanted);
    const auto note =
        commands::create_mode_markdown_blocking(app_, "notes", "# Plan\nship it", c.wanted);
    if (c.stored_as.empty()) {
      ASSERT_FALSE(note.has_value());
      EXPECT_EQ(note.error(), c.refusal);
      continue;
    }
    ASSERT_TRUE(note.has_value()) << note.error();
    EXPECT_EQ(note->filename, c.stored_as);
    EXPECT_EQ(note->mime, "text/markdown");
    const fs::path stored = storage::get_file(note->id).value()->local_path;
    EXPECT_EQ(stored.parent_path(), mode_files_root() / commands::mode_folder_name("notes"));
    EXPECT_EQ(test_support::read_file(stored), "# Plan\nship it");
    settle(note->id);
  }
  EXPECT_EQ(commands::create_mode_markdown_blocking(app_, "notes", " \n\t", "a.md").error(),
            "content is empty");
  EXPECT_EQ(commands::create_mode_markdown_blocking(app_, " ", "x", "a.md").error(),
            "mode_id is required");
  EXPECT_TRUE(fs::is_empty(tmp.path()));
  ::unsetenv("TMPDIR");
}

}  // namespace upload_test
