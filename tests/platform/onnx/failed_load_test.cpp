#include "platform/onnx/failed_load.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "support/files.h"

namespace {

using platform::onnx::FailedLoad;
using platform::onnx::identify;

TEST(FailedLoad, RecallsOnlyTheSameUnchangedFile) {
  const test_support::TempDir dir;
  EXPECT_FALSE(identify(dir.file("missing.onnx").string()).has_value());
  const std::string path = dir.file("model.onnx").string();
  test_support::write_file(path, "broken");
  const auto first = identify(path);
  ASSERT_TRUE(first.has_value());
  EXPECT_EQ(first->size, 6);

  FailedLoad failed;
  EXPECT_FALSE(failed.recall(path, *first).has_value());
  failed.remember(path, *first, "Failed to load: bad bytes");
  EXPECT_EQ(failed.recall(path, *first), "Failed to load: bad bytes");
  EXPECT_EQ(identify(path), first) << "metadata reads change nothing";
  EXPECT_FALSE(failed.recall(dir.file("other.onnx").string(), *first).has_value());

  // Rewritten with the same size, or replaced by another file under the name.
  test_support::write_file(path, "BROKEN");
  const auto rewritten = identify(path);
  ASSERT_TRUE(rewritten.has_value());
  EXPECT_FALSE(failed.recall(path, *rewritten).has_value());
  test_support::write_file(dir.file("next.onnx"), "broken");
  std::filesystem::rename(dir.file("next.onnx"), path);
  EXPECT_NE(identify(path), rewritten);
  EXPECT_FALSE(failed.recall(path, *identify(path)).has_value());

  failed.remember(path, *identify(path), "again");
  failed.forget();
  EXPECT_FALSE(failed.recall(path, *identify(path)).has_value());
}

}  // namespace
