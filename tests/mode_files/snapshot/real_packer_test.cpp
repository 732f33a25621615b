// A whole load through the real packer: node and our runner.mjs with the npm
// packages from tools/setup.sh, over a folder on disk.
#include <gtest/gtest.h>

#include <cstdlib>

#include "core/runtime.h"
#include "core/utf8.h"
#include "snapshot_fixture.h"

namespace {

using namespace snapshot_test;

const fs::path kPackerRuntime = BRISVALE_REPOMIX_RUNTIME;

class RealPackerTest : public SnapshotTest {
 protected:
  void SetUp() override {
    SnapshotTest::SetUp();
    // The run's own folder goes to the system temporary folder: here, the test's.
    previous_tmpdir_ = std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "";
    ::setenv("TMPDIR", temp_.path().c_str(), 1);
    ss::initialize(app_, kPackerRuntime);
    ss::set_services({.signed_in_uid = [] { return Result<std::string>("alice"); },
                      .ensure_store = []() -> Status { return {}; },
                      .is_indexing = {},
                      .render = {}});
  }
  void TearDown() override {
    if (previous_tmpdir_.empty()) {
      ::unsetenv("TMPDIR");
    } else {
      ::setenv("TMPDIR", previous_tmpdir_.c_str(), 1);
    }
    SnapshotTest::TearDown();
  }
  test_support::TempDir temp_{"bv-snapshot-tmp"};
  std::string previous_tmpdir_;
};

TEST_F(RealPackerTest, PacksAFolderWithinItsBudgetAndLeavesNoTemporaryFolder) {
  ASSERT_TRUE(fs::exists(kPackerRuntime / "node_modules" / "repomix" / "package.json"))
      << "npm repomix is missing from " << kPackerRuntime << ": run tools/setup.sh";
  const fs::path dir = make_folder("project");
  put(dir / "src/main.js",
      "const ok = 1 < 2 && 3 > 2;\nexport function add(x, y) {\n  return x + y;\n}\n");
  put(dir / "README.md", "# Project\n\nSome notes.\n");
  put(dir / "src/Tokenizer.js", "left out by its name\n");
  connect("m", "d", dir);

  auto loaded = core::async::runtime().spawn(ss::load_cached("m", 100'000)).wait();
  ASSERT_TRUE(loaded.has_value()) << loaded.error();
  const ss::SourceSnapshot& s = **loaded;
  EXPECT_EQ(s.paths, (std::vector<std::string>{"dir-1/README.md", "dir-1/src/main.js"}));
  EXPECT_NE(s.block.find("const ok = 1 &lt; 2 &amp;&amp; 3 &gt; 2;"), std::string::npos) << s.block;
  EXPECT_EQ(s.block.find("left out by its name"), std::string::npos);
  EXPECT_FALSE(s.compact_block.empty());
  EXPECT_TRUE(s.complete);
  EXPECT_FALSE(s.budget_exceeded);
  EXPECT_EQ(s.source_count, 2u);
  EXPECT_EQ(s.skipped_count, 1u);
  EXPECT_EQ(s.total_chars, core::utf8::char_count(s.block));
  // The revision is BLAKE3 over the block and then each path.
  const fs::path hashed = temp_.path() / "hashed";
  test_support::write_file(hashed, s.block + "dir-1/README.md" + "dir-1/src/main.js");
  EXPECT_EQ(test_support::command_output("b3sum --no-names '" + hashed.string() + "'"),
            s.revision + "\n");
  fs::remove(hashed);
  EXPECT_TRUE(fs::is_empty(temp_.path()));
  EXPECT_EQ(recorded("d"), std::vector<std::string>{"unreadable_or_secret_path=1/none"});
}

}  // namespace
