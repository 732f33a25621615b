// The real runner.mjs under node with the npm packages from tools/setup.sh.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "mode_files/repomix_snapshot/render.h"
#include "support/files.h"

namespace rs = mode_files::repomix_snapshot;
namespace fs = std::filesystem;

namespace {

const fs::path kRuntime = BRISVALE_REPOMIX_RUNTIME;

TEST(RealPacker, PacksAFixtureLeavingOutWhatTheSecretCheckFlags) {
  ASSERT_TRUE(fs::exists(kRuntime / "node_modules" / "repomix" / "package.json"))
      << "npm repomix is missing from " << kRuntime << ": run tools/setup.sh";
  test_support::TempDir temp_root{"bv-packer-real"};
  // A key generated for the test, in the form secret scanners look for.
  const std::string key =
      test_support::command_output("openssl genrsa -traditional 1024 2>/dev/null");
  ASSERT_TRUE(key.starts_with("-----BEGIN RSA PRIVATE KEY-----")) << key;
  const std::vector<rs::SourceEntry> all = {
      {"dir-1/src/main.js",
       "const ok = 1 < 2 && 3 > 2;\nfunction add(x, y) {\n  return x + y;\n}\n"},
      {"dir-1/keys/deploy.pem", key},
      {"dir-2/notes.md", "# Notes\nnot packed\n"},
  };
  const std::vector<rs::SourceEntry> packed = {all[0], all[1]};

  auto out = rs::render_snapshot_sources(all, packed, 1'000'000,
                                         {.runtime_dir = kRuntime, .temp_root = temp_root.path()});
  ASSERT_TRUE(out) << "retry=" << out.error().retry;
  EXPECT_EQ(out->paths, std::vector<std::string>{"dir-1/src/main.js"});
  EXPECT_EQ(out->excluded_paths, std::vector<std::string>{"dir-1/keys/deploy.pem"});
  EXPECT_NE(out->block.find("const ok = 1 &lt; 2 &amp;&amp; 3 &gt; 2;"), std::string::npos)
      << out->block;
  EXPECT_EQ(out->block.find("PRIVATE KEY"), std::string::npos);
  EXPECT_EQ(out->block.find("not packed"), std::string::npos);
  EXPECT_FALSE(out->compact_block.empty());
  EXPECT_EQ(out->compact_block.find("PRIVATE KEY"), std::string::npos);
  EXPECT_NE(out->compact_block.find("add"), std::string::npos);
  EXPECT_EQ(out->source_count, 1u);
  EXPECT_TRUE(fs::is_empty(temp_root.path()));
}

TEST(RealPacker, BlockStaysWithinTheEscapedWeightOfItsFiles) {
  test_support::TempDir temp_root{"bv-packer-weight"};
  // Every character that escaping lengthens, so the block costs what the
  // snapshot's budget pass counted: path + weighted content + 128 a file.
  const std::string content = "&&<<>>\"'x\n";
  const std::vector<rs::SourceEntry> files = {{"dir-1/a&b<c>.txt", content}, {"dir-1/z", content}};
  std::uint64_t counted = 0;
  for (const rs::SourceEntry& f : files) {
    counted += f.path.size() + 128;
    for (const char c : f.content) counted += c == '&' ? 5 : (c == '<' || c == '>') ? 4 : 1;
  }
  auto out = rs::render_snapshot_sources(files, files, counted,
                                         {.runtime_dir = kRuntime, .temp_root = temp_root.path()});
  ASSERT_TRUE(out) << "retry=" << out.error().retry;
  EXPECT_LE(out->total_chars, counted);
  EXPECT_EQ(out->source_count, 2u);
  EXPECT_TRUE(fs::is_empty(temp_root.path()));
}

}  // namespace
