// Connecting and disconnecting project folders: what the walk keeps and counts,
// folders that are refused, a folder connected twice, and what a disconnect
// stops and removes.
#include "mode_files/commands/folders.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "core/env.h"
#include "core/json.h"
#include "mode_files/commands/helpers.h"
#include "mode_files/storage/directory_rows.h"
#include "mode_files/storage/file_rows.h"
#include "mode_files_fixture.h"
#include "support/files.h"

namespace folders_test {

namespace fs = std::filesystem;
namespace commands = mode_files::commands;
namespace storage = mode_files::storage;
using mode_files_test::ModeFilesTest;
using mode_files_test::store_int;
using ::testing::ElementsAre;

// Places a pretend home folder with a project inside it under a temporary folder and points HOME
// there through env_, so the rule against connecting the home folder can be tested away from the
// real one. The recorder of folder calls, folder_calls_, comes from the base fixture.
class FoldersTest : public ModeFilesTest {
 protected:
  void SetUp() override {
    ModeFilesTest::SetUp();
    fs::create_directories(home_);
    env_.set("HOME", home_.string());
  }
  // Creates missing parent folders as well, so the first put also brings project_ into being;
  // SetUp makes no more than the home folder.
  void put(const std::string& relative, std::string_view bytes = "x") {
    const fs::path path = project_ / relative;
    fs::create_directories(path.parent_path());
    test_support::write_file(path, bytes);
  }
  Result<commands::ModeDirectoryDto> connect(std::string_view mode, const fs::path& path) {
    return commands::connect_directory_blocking(app_, mode, path.string(), env_);
  }
  static std::vector<std::string> relative_paths(const commands::ModeDirectoryDto& dto) {
    std::vector<std::string> out;
    for (const auto& f : dto.files) out.push_back(f.relative_path);
    // Sorted, so that tests do not depend on the order of the answer. The order is by bytes, which
    // puts "README.md" before "docs/Guide.pdf".
    std::sort(out.begin(), out.end());
    return out;
  }

  test_support::TempDir root_{"bv-folders"};
  // home_ is built from root_ and project_ from home_, so these three must stay in this order.
  fs::path home_ = root_.path() / "home";
  fs::path project_ = home_ / "project";
  core::env::FakeEnv env_;
};

TEST_F(FoldersTest, a_connect_keeps_supported_files_and_records_what_it_left_out) {
  put("README.md", "hello");
  put("src/Main.TS");
  put("src/lib.rs");
  put("docs/Guide.pdf");
  put("notes.");                       // empty extension: unsupported
  put("Makefile");                     // no extension: skipped uncounted
  put("photo.png");                    // unsupported
  put(".git/config.toml");             // hidden: pruned
  put("web/node_modules/x/index.js");  // pruned
  fs::create_symlink(project_ / "README.md", project_ / "link.md");  // links are not files

  const auto dto = connect("m", project_);
  ASSERT_TRUE(dto.has_value()) << dto.error();
  EXPECT_EQ(dto->status, "connected");
  EXPECT_EQ(dto->dir_path, fs::canonical(project_).string());
  // README.md, Main.TS, lib.rs and Guide.pdf remain of the ten entries put into the project.
  EXPECT_EQ(dto->file_count, 4);
  EXPECT_THAT(relative_paths(*dto),
              ElementsAre("README.md", "docs/Guide.pdf", "src/Main.TS", "src/lib.rs"));
  for (const auto& f : dto->files) {
    // The extension is stored in lower case, while the file name and the relative path keep the
    // case they have on disk.
    if (f.filename == "Main.TS") {
      EXPECT_EQ(f.extension, "ts");
    }
  }
  ASSERT_EQ(dto->excluded.size(), 1U);
  EXPECT_EQ(dto->excluded[0].reason, "unsupported_type");
  // "notes." and photo.png make the 2. Makefile, the hidden and pruned folders and the link are
  // left out without being counted.
  EXPECT_EQ(dto->excluded[0].count, 2U);
  EXPECT_GT(dto->last_synced_ms, 0);
  EXPECT_EQ(store_int("SELECT count(*) FROM directory_files"), 4);
  EXPECT_EQ(folder_calls_.count("index:" + dto->id), 1);
  EXPECT_EQ(folder_calls_.count("sync:"), 0);  // no walk stage: nothing changed
}

TEST_F(FoldersTest, a_connect_that_skips_nothing_writes_no_exclusion_stage) {
  put("a.md");
  const auto dto = connect("m", project_);
  ASSERT_TRUE(dto.has_value()) << dto.error();
  EXPECT_TRUE(dto->excluded.empty());
  // With nothing skipped, the stored exclusions stay an empty object, and the answer shows an
  // empty list.
  EXPECT_EQ(store_int("SELECT count(*) FROM mode_directories WHERE excluded_json = '{}'"), 1);
  const std::string json = core::json::write(*dto);
  // The match spans neighbouring keys, so it fixes their order too, and it requires an absent
  // error message to be written as null rather than left out.
  EXPECT_THAT(json, ::testing::HasSubstr(R"("errorMessage":null,"createdAt":)"));
  EXPECT_THAT(json, ::testing::HasSubstr(R"("excluded":[],"files":[{"id":")"));
}

TEST_F(FoldersTest, refusals_come_in_order_with_their_texts) {
  // The one file in "only" has no extension. Together with the hidden file and the empty folder
  // this leaves the whole project without a supported file, which the last case uses.
  put("only/Makefile");
  put(".hidden/a.md");
  fs::create_directories(project_ / "empty");
  test_support::write_file(root_.path() / "plain.md", "x");
  // Joins the extensions from the list the command itself uses, so the expected text follows a
  // change to that list.
  std::string supported;
  for (const auto ext : commands::connected_folder_extensions) {
    supported += (supported.empty() ? "" : ", ") + std::string(ext);
  }
  struct Case {
    const char* name;
    std::string mode;
    fs::path path;
    std::string refusal;
  };
  // Cases that break more than one rule show which check comes first: the blank mode is named
  // although the project has no supported file either. "project/.." has to be resolved before it
  // is compared, or the home folder would slip through under another spelling.
  const Case cases[] = {
      {"a blank mode", " \t", project_, "mode_id is required"},
      {"a missing folder", "m", project_ / "nope",
       "directory does not exist: " + (project_ / "nope").string()},
      {"a file", "m", root_.path() / "plain.md",
       "path is not a directory: " + (root_.path() / "plain.md").string()},
      {"the root", "m", "/", std::string(commands::too_broad_text)},
      {"the home folder", "m", home_, std::string(commands::too_broad_text)},
      {"the home folder through ..", "m", project_ / "..", std::string(commands::too_broad_text)},
      {"nothing supported", "m", project_ / "only",
       "No supported files found in the directory. Supported formats: " + supported},
      {"only hidden content", "m", project_,
       "No supported files found in the directory. Supported formats: " + supported},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto refused = connect(c.mode, c.path);
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error(), c.refusal);
  }
  // A refused connect must leave no folder row, or a later connect would find it stored.
  EXPECT_EQ(store_int("SELECT count(*) FROM mode_directories"), 0);
}

TEST_F(FoldersTest, a_folder_connected_again_answers_the_stored_one_and_a_link_is_its_target) {
  put("b.md");
  put("a.md");
  fs::create_symlink(project_, root_.path() / "project-link");
  const auto first = connect("m", project_);
  ASSERT_TRUE(first.has_value());
  // The link is resolved to its target first, so both connects use the same canonical path and
  // find the same row.
  const auto again = connect("m", root_.path() / "project-link");
  ASSERT_TRUE(again.has_value());
  EXPECT_EQ(again->id, first->id);
  EXPECT_THAT(relative_paths(*again), ElementsAre("a.md", "b.md"));
  // The second connect answered from the stored rows and started no further indexing.
  EXPECT_EQ(folder_calls_.count("index:"), 1);
  // A folder is unique within its mode, not overall: the same path under "n" gets its own row and
  // id, which makes two rows.
  const auto other_mode = connect("n", project_);
  ASSERT_TRUE(other_mode.has_value());
  EXPECT_NE(other_mode->id, first->id);
  EXPECT_EQ(store_int("SELECT count(*) FROM mode_directories"), 2);
}

TEST_F(FoldersTest, a_connect_whose_files_cannot_be_stored_leaves_no_folder_behind) {
  put("a.md");
  // Lets the folder row be written but refuses its files, the point at which a half-finished
  // connect could stay behind.
  ASSERT_TRUE(mode_files_test::store_exec("CREATE TRIGGER test_fail BEFORE INSERT ON "
                                          "directory_files BEGIN SELECT RAISE(ABORT, 'full'); END")
                  .has_value());
  const auto failed = connect("m", project_);
  ASSERT_FALSE(failed.has_value());
  EXPECT_THAT(failed.error(), ::testing::HasSubstr("full"));
  EXPECT_EQ(store_int("SELECT count(*) FROM mode_directories"), 0);
  // Indexing may start only after the files are stored, so the failed connect must not have asked
  // for it.
  EXPECT_EQ(folder_calls_.count("index:"), 0);
  // Once the files can be stored, the folder connects for real (not "already
  // connected" with nothing in it).
  ASSERT_TRUE(mode_files_test::store_exec("DROP TRIGGER test_fail").has_value());
  const auto connected = connect("m", project_);
  ASSERT_TRUE(connected.has_value()) << connected.error();
  EXPECT_THAT(relative_paths(*connected), ElementsAre("a.md"));
  EXPECT_EQ(store_int("SELECT count(*) FROM directory_files"), 1);
  EXPECT_EQ(folder_calls_.count("index:"), 1);
}

// A walk that reports one unreadable entry before the real walk's items.
class WalkWithError final : public mode_files::folder_links::Walk {
 public:
  // Wraps the default walk and not the installed one. The test installs a link that creates this
  // class, so asking the current links here would recurse without end.
  explicit WalkWithError(const fs::path& root)
      : inner_(mode_files::folder_links::defaults().walk(root)) {}
  // Gives out the made-up error once, then passes the real walk through to its end.
  std::optional<mode_files::folder_links::WalkItem> next() override {
    if (!reported_) {
      reported_ = true;
      return mode_files::folder_links::WalkItem{.path = "/x", .type = {}, .error = "denied"};
    }
    return inner_->next();
  }

 private:
  std::unique_ptr<mode_files::folder_links::Walk> inner_;
  bool reported_ = false;
};

TEST_F(FoldersTest, unreadable_entries_and_names_that_are_not_utf8_fill_the_walk_stage) {
  put("a.md");
  // The byte 0xFF never occurs in valid UTF-8, so this name cannot be stored as text, although the
  // file's extension is supported.
  put("bad\xFF.md");
  // Starts from the links the fixture installed and replaces the walk alone, so the other calls
  // are still recorded for the check at the end.
  mode_files::folder_links::Links links = mode_files::folder_links::current();
  links.walk = [](const fs::path& root) { return std::make_unique<WalkWithError>(root); };
  mode_files::folder_links::install(links);
  const auto dto = connect("m", project_);
  ASSERT_TRUE(dto.has_value()) << dto.error();
  // Neither problem fails the connect; a.md is still stored and the other two entries are counted
  // under their reasons.
  EXPECT_EQ(dto->file_count, 1);
  ASSERT_EQ(dto->excluded.size(), 2U);
  EXPECT_EQ(dto->excluded[0].reason, "invalid_file_name");
  EXPECT_EQ(dto->excluded[0].count, 1U);
  EXPECT_EQ(dto->excluded[1].reason, "unreadable_or_unparseable");
  EXPECT_EQ(dto->excluded[1].count, 1U);
  // Leaving something out during the walk writes a walk stage, and that change is announced once.
  EXPECT_EQ(folder_calls_.count("sync:" + dto->id), 1);
}

TEST_F(FoldersTest, a_disconnect_stops_the_work_and_removes_every_row_of_the_folder) {
  put("a.md");
  const auto dto = connect("m", project_);
  ASSERT_TRUE(dto.has_value());
  // Takes the id of the folder's own file, the link by which the disconnect finds this row.
  ASSERT_TRUE(storage::insert_mode_file({.id = dto->files[0].id,
                                         .mode_id = "m",
                                         .filename = "a.md",
                                         .mime = "text/markdown",
                                         .size_bytes = 1,
                                         .local_path = (project_ / "a.md").string(),
                                         .char_count = 0,
                                         .status = "ready",
                                         .error_message = std::nullopt,
                                         .created_at = 1})
                  .has_value());
  // An upload in the same mode with no matching folder file; removing rows by mode instead of by
  // id would take it too.
  ASSERT_TRUE(storage::insert_mode_file({.id = "upload",
                                         .mode_id = "m",
                                         .filename = "u.txt",
                                         .mime = "text/plain",
                                         .size_bytes = 1,
                                         .local_path = "/x",
                                         .char_count = 0,
                                         .status = "ready",
                                         .error_message = std::nullopt,
                                         .created_at = 1})
                  .has_value());
  ASSERT_TRUE(commands::disconnect_mode_directory_blocking(app_, dto->id).has_value());
  const std::vector<std::string> calls = folder_calls_.taken();
  // Other recorded calls, such as the index request of the connect, may be present, and the order
  // is left open.
  EXPECT_THAT(calls, ::testing::IsSupersetOf(
                         {"cancel:" + dto->id, "stop:" + dto->id, std::string("invalidate:m")}));
  EXPECT_EQ(store_int("SELECT count(*) FROM mode_directories"), 0);
  EXPECT_EQ(store_int("SELECT count(*) FROM directory_files"), 0);
  EXPECT_EQ(store_int("SELECT count(*) FROM mode_files"), 1);  // the upload stays
  // A disconnect removes stored rows; the project's files on disk are not touched.
  EXPECT_TRUE(fs::exists(project_ / "a.md"));

  // An id without a row still cancels and stops, and invalidates nothing.
  ASSERT_TRUE(commands::disconnect_mode_directory_blocking(app_, "ghost").has_value());
  EXPECT_EQ(folder_calls_.count("cancel:ghost"), 1);
  // The one call counted is that of the first disconnect. Without a row there is no mode to
  // invalidate for "ghost".
  EXPECT_EQ(folder_calls_.count("invalidate:"), 1);
}

}  // namespace folders_test
