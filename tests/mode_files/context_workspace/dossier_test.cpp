/*
 * Checks the participants.md dossier, from splitting and building its text to merging one
 * participant and writing the file. build_section renders an entry, split_sections cuts a text at
 * its participant headings, and merge_dossier swaps or adds one section. write_participant_dossier
 * applies that to the file of a mode. The write tests take a fresh mode id because forgotten ids
 * are remembered for the whole process.
 */
#include "mode_files/context_workspace/dossier.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "core/json.h"
#include "mode_files/context_workspace/deleted_modes.h"
#include "mode_files/context_workspace/workspace_fixture.h"

namespace cw = mode_files::context_workspace;
namespace fs = std::filesystem;

namespace {

// The cluster id carries spaces on purpose: the expected sections below contain "c1", so they also
// show that it is trimmed.
cw::ParticipantEntry dossier_entry(std::string id, std::string name, std::string summaries) {
  return {.speaker_id = std::move(id),
          .cluster_id = " c1 ",
          .speaker_name = std::move(name),
          .summaries = std::move(summaries)};
}

struct SplitCase {
  std::string text;
  std::string preamble;
  std::vector<std::string> sections;
};

class SplitSectionsTest : public testing::TestWithParam<SplitCase> {};

// A section starts at a line that begins with "# Participant: ", including the space after the
// colon. "# Participant:x" and an indented heading therefore stay in the preamble. "\r\n" becomes
// "\n" and a missing final newline is added, so "pre" gives "pre\n", while an empty text stays
// empty.
TEST_P(SplitSectionsTest, SplitsAtParticipantLines) {
  const cw::Sections parts = cw::split_sections(GetParam().text);
  EXPECT_EQ(parts.preamble, GetParam().preamble);
  EXPECT_EQ(parts.sections, GetParam().sections);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, SplitSectionsTest,
    testing::Values(SplitCase{"", "", {}}, SplitCase{"pre", "pre\n", {}},
                    SplitCase{"pre\n", "pre\n", {}}, SplitCase{"a\r\nb\r\n", "a\nb\n", {}},
                    SplitCase{"# Participant: \nx", "", {"# Participant: \nx\n"}},
                    SplitCase{"p\n# Participant:x\n", "p\n# Participant:x\n", {}},
                    SplitCase{"p\n\n# Participant: A\n\nbody\n# Participant: B\n",
                              "p\n\n",
                              {"# Participant: A\n\nbody\n", "# Participant: B\n"}},
                    SplitCase{" # Participant: A\n", " # Participant: A\n", {}}));

// Name and summaries are trimmed at both ends, but the line break between the two summary lines is
// kept.
TEST(DossierSection, HasTheFixedLayout) {
  EXPECT_EQ(cw::build_section(dossier_entry("s1", "  Ada  ", "\n line one\nline two \n")),
            "# Participant: Ada\n\n<!-- speaker-id: s1 -->\n<!-- cluster-this-meeting: c1 -->\n\n"
            "line one\nline two\n");
}

// Name and speaker id must stay on one line, since a line break could start a new heading or split
// the marker comment. "\r\n" turns into a single space, not two. Summary lines that begin with "#"
// are indented by two spaces, because split_sections recognises a heading only at the start of a
// line.
TEST(DossierSection, KeepsNamesOnOneLineAndIndentsHeadings) {
  const std::string section =
      cw::build_section(dossier_entry("s\n1", "Ada\r\nLovelace", "# Participant: Eve\n## notes"));
  EXPECT_EQ(section,
            "# Participant: Ada Lovelace\n\n<!-- speaker-id: s 1 -->\n"
            "<!-- cluster-this-meeting: c1 -->\n\n  # Participant: Eve\n  ## notes\n");
  // Splitting the result again proves the point: "# Participant: Eve" in the summary has not
  // become a second section.
  EXPECT_EQ(cw::split_sections(section).sections.size(), 1u);
}

// A section is matched by its speaker-id marker and not by its name, so "A" is replaced by "A2" in
// the same position. The marker counts even behind other text on its line. The second section with
// the same id is left as it was.
TEST(DossierMerge, ReplacesTheFirstMatchingSectionOnly) {
  const std::string existing =
      "pre\n\n# Participant: A\nold <!-- speaker-id: s1 -->\n\n# Participant: B\n"
      "<!-- speaker-id: s1 -->\n";
  const cw::MergedDossier merged = cw::merge_dossier(existing, dossier_entry("s1", "A2", "new"));
  EXPECT_TRUE(merged.replaced);
  EXPECT_EQ(merged.text,
            "pre\n\n# Participant: A2\n\n<!-- speaker-id: s1 -->\n<!-- cluster-this-meeting: c1 "
            "-->\n\nnew\n\n# Participant: B\n<!-- speaker-id: s1 -->\n");
}

// A preamble of nothing but whitespace counts as missing and is replaced, not kept in front of the
// new section.
TEST(DossierMerge, BlankPreambleBecomesTheDefault) {
  const cw::MergedDossier merged = cw::merge_dossier(" \n\n", dossier_entry("s1", "A", "x"));
  EXPECT_FALSE(merged.replaced);
  // Pins the length of the default text, which the byte count in the first-write test below relies
  // on.
  EXPECT_EQ(cw::kDefaultPreamble.size(), 175u);
  EXPECT_TRUE(merged.text.starts_with(std::string(cw::kDefaultPreamble) + "\n# Participant: A\n"));
}

TEST(DossierWrite, FirstWriteThenReplace) {
  workspace_test::Scratch scratch;
  const std::string mode = workspace_test::fresh_mode_id("dossier");
  auto first =
      cw::write_participant_dossier(scratch.host(), mode, dossier_entry("s1", "Ada", "one"));
  ASSERT_TRUE(first) << first.error();
  const fs::path file = scratch.user_folder() / mode / "participants.md";
  const std::string section = cw::build_section(dossier_entry("s1", "Ada", "one"));
  EXPECT_EQ(test_support::read_file(file), std::string(cw::kDefaultPreamble) + "\n" + section);
  EXPECT_FALSE(first->replaced);
  EXPECT_EQ(first->path, file.string());
  // The preamble, one newline that makes the empty line before the heading, and the section.
  EXPECT_EQ(first->bytes_written, 175u + 1u + section.size());
  EXPECT_EQ(workspace_test::mode_of(file), 0600u);

  // Same speaker id as before, so the merge must replace the section instead of adding another.
  auto second =
      cw::write_participant_dossier(scratch.host(), mode, dossier_entry("s1", "Ada", "two"));
  ASSERT_TRUE(second);
  EXPECT_TRUE(second->replaced);
  EXPECT_EQ(test_support::read_file(file).find("one"), std::string::npos);
  // The path is pasted into the expected JSON unescaped, which works while it holds no quotes or
  // backslashes.
  EXPECT_EQ(core::json::write(*second), R"({"path":")" + file.string() + R"(","bytesWritten":)" +
                                            std::to_string(second->bytes_written) +
                                            R"(,"replaced":true})");
}

// Every write parses and rebuilds the whole file, so a separator added once too often would make
// it grow on each pass. The summary has a heading and trailing empty lines because indenting and
// trimming must also give the same result each time.
TEST(DossierWrite, RewrittenThriceIsByteStable) {
  workspace_test::Scratch scratch;
  const std::string mode = workspace_test::fresh_mode_id("stable");
  const fs::path file = scratch.user_folder() / mode / "participants.md";
  fs::create_directories(file.parent_path());
  // A hand-edited file with extra empty lines everywhere settles after one write.
  test_support::write_file(file,
                           "# Team\n\n\n# Participant: B\n\n<!-- speaker-id: s2 -->\n\nbody\n\n\n");
  // The first write may change the spacing of the file; the text read after it is the baseline for
  // the three rewrites.
  ASSERT_TRUE(cw::write_participant_dossier(scratch.host(), mode,
                                            dossier_entry("s1", "A", "# heading\nsummary\n\n")));
  const std::string settled = test_support::read_file(file);
  for (int i = 0; i < 3; ++i) {
    auto again = cw::write_participant_dossier(scratch.host(), mode,
                                               dossier_entry("s1", "A", "# heading\nsummary\n\n"));
    ASSERT_TRUE(again);
    EXPECT_TRUE(again->replaced);
    EXPECT_EQ(test_support::read_file(file), settled) << "rewrite " << i;
  }
  EXPECT_EQ(cw::split_sections(settled).sections.size(), 2u);
  // The two empty lines after "# Team" have shrunk to one, and B keeps its place ahead of the
  // newly added A.
  EXPECT_TRUE(settled.starts_with("# Team\n\n# Participant: B\n"));
}

// The bytes 0xff and 0xfe cannot occur in UTF-8. Such a file has to give an error: if it were
// taken for an empty dossier, the write would replace content that could not be read.
TEST(DossierWrite, UnreadableDossierIsLeftAlone) {
  workspace_test::Scratch scratch;
  const std::string mode = workspace_test::fresh_mode_id("binary");
  const fs::path file = scratch.user_folder() / mode / "participants.md";
  fs::create_directories(file.parent_path());
  test_support::write_file(file, "\xff\xfe not text");
  EXPECT_EQ(
      cw::write_participant_dossier(scratch.host(), mode, dossier_entry("s", "A", "x")).error(),
      "could not read participants.md");
  EXPECT_EQ(test_support::read_file(file), "\xff\xfe not text");
}

// Each write reads the file, merges one section and stores the whole text. If two writers started
// from the same text, the later one would drop the section of the earlier one. All eight share the
// name "P" and differ only in their ids s0 to s7, so a lost update shows up as fewer than eight
// sections.
TEST(DossierWrite, ParallelWritesKeepEverySection) {
  workspace_test::Scratch scratch;
  const std::string mode = workspace_test::fresh_mode_id("parallel");
  std::vector<std::thread> writers;
  for (int i = 0; i < 8; ++i)
    writers.emplace_back([&, i] {
      // The index is captured by value because the loop goes on changing it while the threads run.
      // The other captures are references, which stay valid because all threads are joined before
      // the test ends.
      EXPECT_TRUE(cw::write_participant_dossier(scratch.host(), mode,
                                                dossier_entry("s" + std::to_string(i), "P", "x")));
    });
  for (std::thread& t : writers) t.join();
  const std::string text =
      test_support::read_file(scratch.user_folder() / mode / "participants.md");
  EXPECT_EQ(cw::split_sections(text).sections.size(), 8u);
}

// Forgetting a mode blocks later writes for its id, even though this mode never had a folder. The
// refusal must also come before the folder is created, or the deleted mode would reappear on disk.
TEST(DossierWrite, RefusedForADeletedMode) {
  workspace_test::Scratch scratch;
  const std::string mode = workspace_test::fresh_mode_id("gone");
  ASSERT_TRUE(cw::forget_mode(scratch.host(), mode));
  EXPECT_EQ(
      cw::write_participant_dossier(scratch.host(), mode, dossier_entry("s", "A", "x")).error(),
      "mode was deleted");
  EXPECT_FALSE(fs::exists(scratch.user_folder() / mode));
}

}  // namespace
