// `cmake --install` gives a tree that works wherever it is put: the program and
// what it loads at run time in lib/brisvale/, the command in bin/ as a link to it,
// the desktop entry, icons and AppStream data under share/; everything is found
// relative to the program and nothing points back into the build tree or the
// checkout.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "meeting_pi/links.h"
#include "mode_files/repomix_snapshot/runtime_dir.h"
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

  // The program itself; bin/brisvale links to it.
  static fs::path exe() { return app() / "brisvale"; }
  static fs::path app() { return prefix_->path() / "lib" / "brisvale"; }
  static fs::path resources() { return app() / "resources"; }

  static inline test_support::TempDir* prefix_ = nullptr;
  static inline bool installed_ = false;
};

TEST_F(InstallLayout, the_program_and_its_resources_are_installed) {
  for (const fs::path& program : {exe(), app() / "brisvale-pdf-text"}) {
    SCOPED_TRACE(program.string());
    EXPECT_TRUE(fs::is_regular_file(program));
    EXPECT_NE(fs::status(program).permissions() & fs::perms::owner_exec, fs::perms::none);
  }
  for (const char* resource :
       {"sqlite-vec/vec0.so", "onnxruntime/libonnxruntime.so",
        "onnxruntime/libonnxruntime_providers_shared.so", "models/silero-vad.onnx",
        "repomix/runner.mjs", "repomix/meeting-pi/runner.mjs",
        "repomix/node_modules/repomix/package.json"}) {
    SCOPED_TRACE(resource);
    EXPECT_TRUE(fs::is_regular_file(resources() / resource));
  }
}

// The command on PATH is a relative link, so the tree can be moved and the program
// still finds its resources beside its real path.
TEST_F(InstallLayout, the_command_links_to_the_program) {
  const fs::path command = prefix_->path() / "bin" / "brisvale";
  ASSERT_TRUE(fs::is_symlink(command));
  EXPECT_EQ(fs::read_symlink(command), fs::path("../lib/brisvale/brisvale"));
  EXPECT_EQ(fs::canonical(command), fs::canonical(exe()));
}

// Links in the tree stay inside it or name a system program; none reaches the
// build tree or the checkout the tree was installed from.
TEST_F(InstallLayout, no_link_points_back_into_the_build) {
  const std::string source(BRISVALE_SOURCE_DIR);
  for (auto it = fs::recursive_directory_iterator(prefix_->path()); it != fs::end(it); ++it) {
    if (!it->is_symlink()) continue;
    const fs::path target = fs::read_symlink(it->path());
    SCOPED_TRACE(it->path().string() + " -> " + target.string());
    EXPECT_FALSE(target.string().starts_with(source));
    EXPECT_TRUE(fs::exists(it->path()));
  }
  EXPECT_FALSE(fs::is_symlink(resources() / "repomix" / "node_modules"));
}

TEST_F(InstallLayout, the_meeting_pi_runtime_is_complete) {
  const fs::path repomix = mode_files::repomix_snapshot::runtime_dir_for(exe());
  EXPECT_EQ(repomix, resources() / "repomix");
  const auto runtime = meeting_pi::resolve_runtime(app());
  ASSERT_TRUE(runtime.has_value()) << runtime.error();
  EXPECT_EQ(runtime->node, resources() / "repomix" / "node");
  EXPECT_TRUE(fs::is_regular_file(runtime->bin / "node"));
}

// desktop-file-validate and appstreamcli accept what is installed, and the entry
// hands brisvale: links to the installed command.
TEST_F(InstallLayout, the_desktop_entry_and_metainfo_validate) {
  const fs::path entry = prefix_->path() / "share/applications/io.brisvale.brisvale.desktop";
  const fs::path metainfo = prefix_->path() / "share/metainfo/io.brisvale.brisvale.metainfo.xml";
  ASSERT_TRUE(fs::is_regular_file(entry));
  ASSERT_TRUE(fs::is_regular_file(metainfo));
  EXPECT_EQ(test_support::command_output("desktop-file-validate '" + entry.string() + "' 2>&1"),
            "");
  EXPECT_EQ(test_support::command_output("appstreamcli validate --no-net --no-color '" +
                                         metainfo.string() + "' >/dev/null 2>&1; echo $?"),
            "0\n");
  const std::string text = test_support::read_file(entry);
  EXPECT_NE(text.find("\nExec=" + (prefix_->path() / "bin" / "brisvale").string() + " %u\n"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("\nMimeType=x-scheme-handler/brisvale;\n"), std::string::npos);
  EXPECT_NE(text.find("\nIcon=io.brisvale.brisvale\n"), std::string::npos);
}

// Each icon is a PNG of the size its folder names.
TEST_F(InstallLayout, the_icon_is_installed_at_the_theme_sizes) {
  for (const int size : {16, 24, 32, 48, 64, 128, 256, 512}) {
    SCOPED_TRACE(size);
    const std::string dims = std::to_string(size) + "x" + std::to_string(size);
    const std::string png = test_support::read_file(prefix_->path() / "share/icons/hicolor" / dims /
                                                    "apps/io.brisvale.brisvale.png");
    ASSERT_GE(png.size(), 24u);
    EXPECT_EQ(png.substr(1, 3), "PNG");
    const auto be32 = [&](std::size_t at) {
      std::uint32_t v = 0;
      for (std::size_t i = 0; i < 4; ++i) v = (v << 8) | static_cast<unsigned char>(png[at + i]);
      return v;
    };
    EXPECT_EQ(be32(16), static_cast<std::uint32_t>(size));  // IHDR width
    EXPECT_EQ(be32(20), static_cast<std::uint32_t>(size));  // IHDR height
  }
}

TEST_F(InstallLayout, a_database_opens_with_the_installed_vector_extension) {
  const fs::path library = platform::sqlite::vec0_library_for(exe());
  EXPECT_EQ(library, resources() / "sqlite-vec" / "vec0.so");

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

TEST_F(InstallLayout, the_model_runtime_and_the_voice_model_are_found_beside_the_program) {
  EXPECT_EQ(runtime::ort_library::choose(exe())->lexically_normal(),
            resources() / "onnxruntime" / "libonnxruntime.so");

  speaker_verification::silero_vad::Locator locator;
  locator.executable = exe();
  locator.dev_build = false;
  auto model = speaker_verification::silero_vad::find_model_path(locator);
  ASSERT_TRUE(model.has_value()) << model.error();
  EXPECT_EQ(fs::path(*model).lexically_normal(), resources() / "models" / "silero-vad.onnx");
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
