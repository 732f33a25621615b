/*
 * Checks how one file system event is turned into skip, pending or reconcile. The fixture builds a
 * small tree with nested ignore files in a temporary folder, and every call within a test shares
 * the same known-file map and rule caches. Rules read by one call therefore stay in force for the
 * next, until an event on an ignore file clears them.
 */
#include "mode_files/directory_watcher/event_filter.h"

#include <gtest/gtest.h>

#include "support/files.h"

namespace dw = mode_files::directory_watcher;
namespace fw = platform::fswatch;
namespace fs = std::filesystem;

namespace {

class EventFilterTest : public testing::Test {
 protected:
  EventFilterTest() {
    fs::create_directories(root_);
    write(".gitignore", "build/\n*.log\nsecret.ts\n");
    // The negation lets in src/secret.ts alone. The file of the same name at the root stays under
    // the root's .gitignore, so one pattern is tried with both outcomes.
    write("src/.ignore", "gen/\n!secret.ts\n");
    write("src/a.ts", "a");
    write("src/Report.PDF", "%PDF");
    write("src/secret.ts", "");
    write("secret.ts", "");
    write("src/x.log", "");
    write("build/out.ts", "");
    write("src/gen/g.ts", "");
    write("go.work", "go 1.22\n");
    write("Makefile", "");
    write("#notes.md", "");
    write("notes.md~", "");
    write("node_modules/p/.gitignore", "");
    write("node_modules/p/i.js", "");
    write(".github/ci.yml", "");
    fs::create_directories(root_ / "newdir");
  }

  void write(const std::string& relative, const std::string& bytes) {
    fs::create_directories((root_ / relative).parent_path());
    test_support::write_file(root_ / relative, bytes);
  }

  dw::PathAction classify(const std::string& relative,
                          fw::Event event = {fw::EventKind::modify, fw::ModifyKind::data, {}}) {
    return dw::classify_path(root_, root_ / relative, event, known_, caches_);
  }

  test_support::TempDir dir_;
  // Sits one level below the temporary folder, so that ../elsewhere still lands inside that
  // folder. dir_ must be declared first because this initializer reads it.
  fs::path root_ = dir_.path() / "root";
  dw::KnownFiles known_;
  dw::RuleCaches caches_;
};

TEST_F(EventFilterTest, RulesInOrder) {
  // gone/a.ts does not exist on disk. This entry is all that separates the two gone rows from
  // never.ts, which is absent too but unknown.
  known_[root_ / "gone/a.ts"] = dw::FolderFile{.id = "1", .relative_path = "gone/a.ts"};
  const fw::Event created{fw::EventKind::create, fw::ModifyKind::any, {}};
  const fw::Event renamed{fw::EventKind::modify, fw::ModifyKind::name, {}};
  const fw::Event attrib{fw::EventKind::modify, fw::ModifyKind::metadata, {}};
  // Only reconcile rows carry a trigger. newdir appears three times because an existing folder
  // matters when it is created or renamed, but not when its metadata changes.
  const struct {
    const char* path;
    fw::Event event;
    dw::PathAction::Kind kind;
    const char* trigger;
  } cases[] = {
      {".gitignore", attrib, dw::PathAction::reconcile, "ignore_rules_changed"},
      // An ignore file is noticed even inside hard-ignored folders.
      {"node_modules/p/.gitignore", attrib, dw::PathAction::reconcile, "ignore_rules_changed"},
      {"node_modules/p/i.js", attrib, dw::PathAction::skip, ""},
      {".github/ci.yml", attrib, dw::PathAction::skip, ""},
      {"src/a.ts", attrib, dw::PathAction::pending, ""},
      {"src/Report.PDF", attrib, dw::PathAction::pending, ""},
      // A folder ignored by the root's .gitignore leaves out what is below it.
      {"build/out.ts", attrib, dw::PathAction::skip, ""},
      {"src/x.log", attrib, dw::PathAction::skip, ""},
      // The .ignore answer comes first, and a negation there lets the file in.
      {"src/secret.ts", attrib, dw::PathAction::pending, ""},
      {"secret.ts", attrib, dw::PathAction::skip, ""},
      {"src/gen/g.ts", attrib, dw::PathAction::skip, ""},
      {"#notes.md", attrib, dw::PathAction::skip, ""},
      {"notes.md~", attrib, dw::PathAction::skip, ""},
      // Gone: pending only when a known file is at or below the path.
      {"gone", attrib, dw::PathAction::pending, ""},
      {"gone/a.ts", attrib, dw::PathAction::pending, ""},
      {"never.ts", attrib, dw::PathAction::skip, ""},
      {"newdir", created, dw::PathAction::reconcile, "directory_moved"},
      {"newdir", renamed, dw::PathAction::reconcile, "directory_moved"},
      {"newdir", attrib, dw::PathAction::skip, ""},
      {"go.work", attrib, dw::PathAction::reconcile, "workspace_configuration_changed"},
      {"Makefile", attrib, dw::PathAction::skip, ""},
  };
  for (const auto& c : cases) {
    const auto action = classify(c.path, c.event);
    EXPECT_EQ(action.kind, c.kind) << c.path;
    EXPECT_EQ(action.trigger, c.trigger) << c.path;
  }
}

TEST_F(EventFilterTest, AnIgnoreFileChangeDropsBothCaches) {
  EXPECT_EQ(classify("build/out.ts").kind, dw::PathAction::skip);
  EXPECT_FALSE(caches_.gitignore.empty());
  write(".gitignore", "");
  // Still the cached rules until the change is seen.
  EXPECT_EQ(classify("build/out.ts").kind, dw::PathAction::skip);
  // Classifying the ignore file's own event empties the caches, so the next lookup reads the now
  // empty .gitignore and build/out.ts goes from skip to pending.
  EXPECT_EQ(classify(".gitignore").kind, dw::PathAction::reconcile);
  EXPECT_TRUE(caches_.gitignore.empty());
  EXPECT_TRUE(caches_.ignore.empty());
  EXPECT_EQ(classify("build/out.ts").kind, dw::PathAction::pending);
}

TEST_F(EventFilterTest, PathsOutsideTheRootSkipTheRuleLookup) {
  // The file exists, so neither result can come from the rule for paths that are gone. Joined to
  // the root, the first path still begins with root_ and is judged by its ".." part; the second
  // lacks that prefix and ends as pending.
  write("../elsewhere/a.ts", "");
  EXPECT_EQ(classify("../elsewhere/a.ts").kind, dw::PathAction::skip);  // ".." is hard-ignored
  const auto outside =
      dw::classify_path(root_, dir_.path() / "elsewhere/a.ts",
                        {fw::EventKind::create, fw::ModifyKind::any, {}}, known_, caches_);
  EXPECT_EQ(outside.kind, dw::PathAction::pending);
}

}  // namespace
