/*
 * Checks how source texts are joined, written into a workspace folder, reported and removed again.
 * The parameterized cases feed join_texts with pairs of strings. The fixture tests call
 * write_workspace and write_document on a temporary folder, while the removal tests go through a
 * Scratch host and a mode id, which workspace_directory turns into a folder. Failures are provoked
 * by a missing folder, by a folder standing where a file belongs or by a bad mode id, and are told
 * apart by their error text.
 */
#include "mode_files/context_workspace/documents.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "core/json.h"
#include "mode_files/context_workspace/workspace_fixture.h"

namespace cw = mode_files::context_workspace;
namespace fs = std::filesystem;

namespace {

constexpr const char* kEmptySha256 =
    "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";

struct JoinCase {
  std::string a, b, joined;
};

class JoinTextsTest : public testing::TestWithParam<JoinCase> {};

// Both sides are trimmed before the check for emptiness, so "  \n" and "\t" give "" and not a lone
// separator. Line breaks inside a text survive: "x\ny" and "z" become "x\ny\n\nz".
TEST_P(JoinTextsTest, TrimsDropsEmptyAndJoinsWithOneEmptyLine) {
  EXPECT_EQ(cw::join_texts(GetParam().a, GetParam().b), GetParam().joined);
}

INSTANTIATE_TEST_SUITE_P(Texts, JoinTextsTest,
                         testing::Values(JoinCase{"", "", ""}, JoinCase{"  \n", "\t", ""},
                                         JoinCase{" a \n", "", "a"}, JoinCase{"", "\nb\n", "b"},
                                         JoinCase{"a\n\n", "\n\nb", "a\n\nb"},
                                         JoinCase{"x\ny", "z", "x\ny\n\nz"}));

class WorkspaceDocumentsTest : public testing::Test {
 protected:
  test_support::TempDir dir_{"bv-ws-docs"};
  fs::path folder_ = dir_.path();
};

TEST_F(WorkspaceDocumentsTest, WritesBothFilesPrivatelyAndReportsTheSourcesDocument) {
  // The space after \xa9 is needed: a hex escape takes every hex digit that follows, so a "b"
  // directly behind it would be read as part of the number.
  const std::string doc = "caf\xc3\xa9 block";  // 10 characters, 11 bytes
  auto ws = cw::write_workspace(folder_, doc, std::string("compact"));
  ASSERT_TRUE(ws) << ws.error();
  EXPECT_EQ(test_support::read_file(folder_ / "sources.md"), doc);
  EXPECT_EQ(test_support::read_file(folder_ / "sources.compact.txt"), "compact");
  EXPECT_EQ(workspace_test::mode_of(folder_ / "sources.md"), 0600u);
  EXPECT_EQ(workspace_test::mode_of(folder_ / "sources.compact.txt"), 0600u);
  // The text is written under the .tmp name first and then renamed, so a successful write must
  // leave no such file.
  EXPECT_FALSE(fs::exists(folder_ / "sources.md.tmp"));
  EXPECT_EQ(ws->document_chars, 10u);
  // Counts sources.md alone: the 7 bytes of the compact text would make it 18.
  EXPECT_EQ(ws->bytes_written, 11u);
  EXPECT_EQ(ws->directory, folder_.string());
  EXPECT_EQ(ws->document_path, (folder_ / "sources.md").string());
  // The digest comes from sha256sum and not from the code under test. The octal escapes \303\251
  // are the same two bytes as \xc3\xa9 above.
  std::string expected_revision =
      test_support::command_output("printf 'caf\\303\\251 block' | sha256sum | cut -c1-64");
  // Drops the newline that cut prints after the 64 digits.
  expected_revision.pop_back();
  EXPECT_EQ(ws->revision, expected_revision);
}

TEST_F(WorkspaceDocumentsTest, NoCompactDocumentDeletesAStaleOneAndEmptyTextIsWritten) {
  test_support::write_file(folder_ / "sources.compact.txt", "stale");
  auto ws = cw::write_workspace(folder_, "", std::nullopt);
  ASSERT_TRUE(ws) << ws.error();
  EXPECT_FALSE(fs::exists(folder_ / "sources.compact.txt"));
  EXPECT_TRUE(fs::exists(folder_ / "sources.md"));
  EXPECT_EQ(ws->revision, kEmptySha256);
  EXPECT_EQ(ws->document_chars, 0u);
  EXPECT_EQ(ws->bytes_written, 0u);
}

TEST_F(WorkspaceDocumentsTest, ReplyKeysInOrder) {
  const cw::ModeContextWorkspace ws{.directory = "/d",
                                    .document_path = "/d/sources.md",
                                    .revision = "r",
                                    .document_chars = 3,
                                    .bytes_written = 4};
  // Compared as one exact string, so renaming a key or reordering the fields fails here.
  EXPECT_EQ(
      core::json::write(ws),
      R"({"directory":"/d","documentPath":"/d/sources.md","revision":"r","documentChars":3,"bytesWritten":4})");
}

TEST_F(WorkspaceDocumentsTest, FailuresNameTheirStep) {
  // The parent folder does not exist, so the write itself fails before there is anything to
  // rename.
  EXPECT_EQ(cw::write_document(folder_ / "missing", "sources.md", "x").error(),
            "could not write mode context document");
  // A folder in the target's place cannot be replaced by the rename; the
  // temporary file stays behind.
  fs::create_directories(folder_ / "sources.md" / "inner");
  EXPECT_EQ(cw::write_document(folder_, "sources.md", "x").error(),
            "could not publish mode context document");
  EXPECT_TRUE(fs::exists(folder_ / "sources.md.tmp"));
  // A failed compact write leaves the new sources.md in place.
  fs::create_directories(folder_ / "sub" / "sources.compact.txt" / "inner");
  // "sub" exists because it was created as the parent of the blocking folder. sources.md is
  // published before the compact file and is not rolled back, so an error from write_workspace
  // does not mean that the folder is unchanged.
  auto ws = cw::write_workspace(folder_ / "sub", "new", std::string("c"));
  EXPECT_EQ(ws.error(), "could not publish mode context document");
  EXPECT_EQ(test_support::read_file(folder_ / "sub" / "sources.md"), "new");
}

TEST(WorkspaceRemoveSources, RemovesBothAndToleratesMissingFiles) {
  workspace_test::Scratch scratch;
  EXPECT_TRUE(cw::remove_sources(scratch.host(), "general"));  // no folder at all
  auto folder = cw::workspace_directory(scratch.host(), "general");
  ASSERT_TRUE(folder);
  test_support::write_file(*folder / "sources.md", "a");
  test_support::write_file(*folder / "sources.compact.txt", "b");
  // A participants file shares the folder with the sources and has to survive their removal.
  test_support::write_file(*folder / "participants.md", "p");
  EXPECT_TRUE(cw::remove_sources(scratch.host(), "general"));
  EXPECT_FALSE(fs::exists(*folder / "sources.md"));
  EXPECT_FALSE(fs::exists(*folder / "sources.compact.txt"));
  EXPECT_TRUE(fs::exists(*folder / "participants.md"));
}

TEST(WorkspaceRemoveSources, StopsAtTheFirstFailure) {
  workspace_test::Scratch scratch;
  auto folder = cw::workspace_directory(scratch.host(), "general");
  ASSERT_TRUE(folder);
  // The inner folder makes sources.md a non-empty directory, which a plain file removal cannot
  // delete.
  fs::create_directories(*folder / "sources.md" / "inner");
  test_support::write_file(*folder / "sources.compact.txt", "b");
  EXPECT_EQ(cw::remove_sources(scratch.host(), "general").error(),
            "could not remove mode context document");
  // Still there because sources.md is tried first and its error ends the call before the compact
  // file is reached.
  EXPECT_TRUE(fs::exists(*folder / "sources.compact.txt"));
  EXPECT_EQ(cw::remove_sources(scratch.host(), "../x").error(), "mode id is invalid");
}

}  // namespace
