// `cmake --install` gives a tree that works wherever it is put: the program in
// bin/, what it loads at run time in resources/, each found relative to the
// program and not through the build tree.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/sqlite/sqlite.h"
#include "runtime/ort_library.h"
#include "speaker_verification/silero_vad/model_path.h"
#include "support/files.h"

namespace {

namespace fs = std::filesystem;

class InstallLayout : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    prefix_ = new test_support::TempDir("bv-install");
    const std::string command = "cmake --install '" + std::string(BRISVALE_BINARY_DIR) +
                                "' --prefix '" + prefix_->path().string() + "' > /dev/null";
    installed_ = std::system(command.c_str()) == 0;
  }
  static void TearDownTestSuite() {
    delete prefix_;
    prefix_ = nullptr;
  }
  void SetUp() override { ASSERT_TRUE(installed_) << "cmake --install failed"; }

  static fs::path exe() { return prefix_->path() / "bin" / "brisvale"; }

  static inline test_support::TempDir* prefix_ = nullptr;
  static inline bool installed_ = false;
};

TEST_F(InstallLayout, the_program_and_its_resources_are_installed) {
  EXPECT_TRUE(fs::is_regular_file(exe()));
  EXPECT_NE(fs::status(exe()).permissions() & fs::perms::owner_exec, fs::perms::none);
  for (const char* resource :
       {"sqlite-vec/vec0.so", "onnxruntime/libonnxruntime.so",
        "onnxruntime/libonnxruntime_providers_shared.so", "models/silero-vad.onnx"}) {
    SCOPED_TRACE(resource);
    EXPECT_TRUE(fs::is_regular_file(prefix_->path() / "resources" / resource));
  }
}

TEST_F(InstallLayout, a_database_opens_with_the_installed_vector_extension) {
  const fs::path library = platform::sqlite::vec0_library_for(exe());
  EXPECT_EQ(library, prefix_->path() / "resources" / "sqlite-vec" / "vec0.so");

  platform::sqlite::Options options;
  options.vec0_library = library;
  auto db = platform::sqlite::Connection::open(prefix_->path() / "t.db", options);
  ASSERT_TRUE(db.has_value()) << db.error();
  ASSERT_TRUE(db->exec("CREATE VIRTUAL TABLE v USING vec0(embedding float[2]);"
                       "INSERT INTO v(rowid, embedding) VALUES (1, '[1, 0]'), (2, '[0, 1]');")
                  .has_value());
  auto nearest = db->prepare(
      "SELECT rowid FROM v WHERE embedding MATCH '[0.1, 0.9]' ORDER BY distance LIMIT 1");
  ASSERT_TRUE(nearest.has_value()) << nearest.error();
  ASSERT_EQ(nearest->step(), platform::sqlite::Step::row);
  EXPECT_EQ(nearest->column_int64(0), 2);
}

TEST_F(InstallLayout, the_model_runtime_and_the_voice_model_are_found_beside_bin) {
  EXPECT_EQ(runtime::ort_library::choose(exe())->lexically_normal(),
            prefix_->path() / "resources" / "onnxruntime" / "libonnxruntime.so");

  speaker_verification::silero_vad::Locator locator;
  locator.executable = exe();
  locator.dev_build = false;
  auto model = speaker_verification::silero_vad::find_model_path(locator);
  ASSERT_TRUE(model.has_value()) << model.error();
  EXPECT_EQ(fs::path(*model).lexically_normal(),
            prefix_->path() / "resources" / "models" / "silero-vad.onnx");
}

// The copy beside the program first, then the one a folder up; with neither, the
// build tree's copy (where this test program, which has none beside it, finds it).
TEST(vec0_library_for, prefers_the_copy_beside_the_program) {
  test_support::TempDir root("bv-vec0-lookup");
  const fs::path beside = root.path() / "resources" / "sqlite-vec";
  const fs::path above = root.path() / "app" / "resources" / "sqlite-vec";
  fs::create_directories(beside);
  fs::create_directories(above);
  fs::create_directories(root.path() / "bin");
  test_support::write_file(beside / "vec0.so", "x");
  EXPECT_EQ(platform::sqlite::vec0_library_for(root.path() / "bin" / "brisvale"),
            beside / "vec0.so");
  test_support::write_file(above / "vec0.so", "x");
  EXPECT_EQ(platform::sqlite::vec0_library_for(root.path() / "app" / "brisvale"),
            above / "vec0.so");
  EXPECT_EQ(platform::sqlite::vec0_library_for(root.path() / "none" / "deeper" / "brisvale"),
            platform::sqlite::default_vec0_library());
}

}  // namespace
