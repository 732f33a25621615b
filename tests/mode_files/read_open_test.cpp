// Reading, opening and locating a stored file: text and binary documents, the
// read cap, files gone from disk, the opener's exit, and a path asked on the
// main thread while the store is closed.
#include "mode_files/commands/read_open.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>

#include "mode_files/storage/connection.h"
#include "mode_files/storage/file_rows.h"
#include "mode_files_fixture.h"
#include "support/files.h"

namespace read_open_test {

namespace fs = std::filesystem;
namespace commands = mode_files::commands;
namespace storage = mode_files::storage;
using mode_files_test::ModeFilesTest;

// Pairs real files with rows in the store. The bytes live in a temporary folder of the test's own,
// and a row points at them by absolute path, so a test can change or remove a file while its row
// stays.
class ReadOpenTest : public ModeFilesTest {
 protected:
  std::string add(const std::string& id, const std::string& mime, std::string_view bytes) {
    const fs::path path = files_.path() / id;
    test_support::write_file(path, bytes);
    // The size and character count are fixed whatever the bytes are, and the shown name differs
    // from the name on disk, so an answer reveals which source it came from. A failed insert is an
    // EXPECT because ASSERT can't be used in a function that returns a value.
    EXPECT_TRUE(storage::insert_mode_file({.id = id,
                                           .mode_id = "m",
                                           .filename = id + ".shown",
                                           .mime = mime,
                                           .size_bytes = 1,
                                           .local_path = path.string(),
                                           .char_count = 0,
                                           .status = "ready",
                                           .error_message = std::nullopt,
                                           .created_at = 1})
                    .has_value());
    return path.string();
  }
  // An opener that records its arguments and exits with `code`.
  fs::path opener(int code) {
    // printf puts each argument on its own line, so a record equal to the path and one newline
    // proves that the opener got that single argument. The record is appended to, so several
    // openings in one test add up.
    const fs::path script = files_.path() / ("opener-" + std::to_string(code));
    test_support::write_file(script, "#!/bin/sh\nprintf '%s\\n' \"$@\" >> \"" +
                                         (files_.path() / "opened").string() + "\"\nexit " +
                                         std::to_string(code) + "\n");
    // The script is started as a program, so it needs the execute permission.
    fs::permissions(script, fs::perms::owner_all);
    return script;
  }
  test_support::TempDir files_{"bv-read-open"};
};

TEST_F(ReadOpenTest, text_is_answered_raw_and_binary_documents_only_as_binary) {
  // Long enough to show that the content isn't shortened. The markdown beside it has CRLF line
  // ends, blank lines, a tab and a final space, which any tidying of the text would change.
  const std::string long_csv(300'000, 'a');
  add("notes", "text/markdown", "# Title\r\n\r\n\r\n\tbody ");
  add("table", "text/csv", long_csv);
  add("paper", "application/pdf", "%PDF-not-read");
  add("sheet", "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet", "PK");
  EXPECT_EQ(commands::get_mode_file_content_blocking("notes").value().content,
            std::optional<std::string>("# Title\r\n\r\n\r\n\tbody "));
  EXPECT_EQ(commands::get_mode_file_content_blocking("table").value().content->size(),
            long_csv.size());
  // Neither file holds a real document, so a binary answer can't depend on parsing the bytes. The
  // name comes from the row, not from the path.
  for (const char* binary : {"paper", "sheet"}) {
    SCOPED_TRACE(binary);
    const auto content = commands::get_mode_file_content_blocking(binary);
    ASSERT_TRUE(content.has_value());
    EXPECT_TRUE(content->is_binary);
    EXPECT_FALSE(content->content.has_value());
    EXPECT_EQ(content->filename, std::string(binary) + ".shown");
  }
}

TEST_F(ReadOpenTest, unreadable_missing_and_unknown_files_answer_their_texts) {
  const std::string latin = add("latin", "text/plain", "caf\xE9");
  const std::string huge = add("huge", "text/plain", "");
  // Grows the empty file to one byte over the cap without writing 10 MiB. The added bytes are
  // zeros, which are valid UTF-8, so the size is the sole reason to refuse it.
  fs::resize_file(huge, commands::max_content_bytes + 1);
  const std::string gone = add("gone", "text/plain", "x");
  fs::remove(gone);
  struct Case {
    const char* id;
    std::string content_error;
    std::string open_error;
  };
  // An empty open_error means that opening isn't tried for that row. "gone" has a row but no file
  // and "ghost" has no row, which is why their texts differ: the first names a path, the second an
  // id.
  const Case cases[] = {
      {"latin", "read \"" + latin + "\": stream did not contain valid UTF-8", ""},
      {"huge", "read \"" + huge + "\": file is larger than 10 MiB", ""},
      {"gone", "file missing on disk: " + gone, "file not on disk: " + gone},
      {"ghost", "file not found: ghost", "file not found: ghost"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    EXPECT_EQ(commands::get_mode_file_content_blocking(c.id).error(), c.content_error);
    if (!c.open_error.empty()) {
      EXPECT_EQ(commands::open_mode_file_blocking(c.id, opener(0).string()).error(), c.open_error);
    }
  }
  // The path is answered even when the file is gone.
  EXPECT_EQ(commands::get_mode_file_path("gone").value(), gone);
}

TEST_F(ReadOpenTest, opening_waits_for_the_opener_and_reports_its_exit) {
  const std::string path = add("doc", "text/plain", "x");
  ASSERT_TRUE(commands::open_mode_file_blocking("doc", opener(0).string()).has_value());
  // The record is read as soon as the call returns, so this relies on the call waiting until the
  // opener has finished.
  EXPECT_EQ(test_support::read_file(files_.path() / "opened"), path + "\n");
  EXPECT_EQ(commands::open_mode_file_blocking("doc", opener(3).string()).error(),
            "open exited with exit status: 3");
  // An opener that can't be started gives the system's error text, not an exit status.
  EXPECT_EQ(
      commands::open_mode_file_blocking("doc", (files_.path() / "no-such-opener").string()).error(),
      "No such file or directory");
}

TEST_F(ReadOpenTest, the_default_opener_is_xdg_open_found_on_the_search_path) {
  const std::string path = add("doc", "text/plain", "x");
  const fs::path bin = files_.path() / "bin";
  fs::create_directories(bin);
  // The script holds the absolute path of its record, so the copy under the new name still writes
  // to the same place.
  fs::copy_file(opener(0), bin / "xdg-open");
  // Copied into a string because setenv may invalidate the pointer that getenv returned.
  const std::string old_path = std::getenv("PATH") != nullptr ? std::getenv("PATH") : "";
  // The test's folder goes first so that its script is found before an xdg-open installed on the
  // machine. The old path stays behind it for the commands the script may need.
  ASSERT_EQ(::setenv("PATH", (bin.string() + ":" + old_path).c_str(), 1), 0);
  // The result is kept and PATH restored before the assertion, which could otherwise leave the
  // test early with the changed PATH still set for later tests.
  const Status opened = commands::open_mode_file_blocking("doc");
  ::setenv("PATH", old_path.c_str(), 1);
  ASSERT_TRUE(opened.has_value()) << opened.error();
  EXPECT_EQ(test_support::read_file(files_.path() / "opened"), path + "\n");
}

TEST_F(ReadOpenTest, the_path_on_the_main_thread_never_opens_a_closed_store) {
  // Closes the store that the fixture had ready. The last check then shows that asking for a path
  // reported the closed store and didn't open it as a side effect.
  rag::commands::reset_rag_state();
  const auto path = commands::get_mode_file_path("any");
  ASSERT_FALSE(path.has_value());
  EXPECT_EQ(path.error(), storage::not_initialized_text);
  EXPECT_FALSE(rag::storage::is_open());
}

}  // namespace read_open_test
