#include "runtime/ort_library.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

#include "support/files.h"

namespace {

namespace fs = std::filesystem;

fs::path ort_relative() { return runtime::ort_library::relative_path; }

TEST(ort_library, candidates_in_order_of_preference) {
  struct Case {
    const char* name;
    bool beside;                     // <bin>/resources/onnxruntime/libonnxruntime.so
    bool in_parent;                  // <prefix>/resources/onnxruntime/libonnxruntime.so
    std::optional<fs::path> chosen;  // relative to the prefix
  };
  const Case cases[] = {
      {"both", true, true, fs::path("bin") / ort_relative()},
      {"beside only", true, false, fs::path("bin") / ort_relative()},
      {"parent only", false, true, fs::path("bin") / ".." / ort_relative()},
      {"neither", false, false, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test_support::TempDir prefix("ort-library");
    fs::create_directories(prefix.path() / "bin");
    for (const auto& [present, folder] :
         {std::pair{c.beside, prefix.path() / "bin"}, std::pair{c.in_parent, prefix.path()}}) {
      if (!present) continue;
      fs::create_directories((folder / runtime::ort_library::relative_path).parent_path());
      test_support::write_file(folder / runtime::ort_library::relative_path, "ELF");
    }
    const auto chosen = runtime::ort_library::choose(prefix.path() / "bin" / "brisvale");
    if (!c.chosen) {
      EXPECT_EQ(chosen, std::nullopt);
    } else {
      EXPECT_EQ(chosen, prefix.path() / *c.chosen);
    }
  }
}

TEST(ort_library, the_chosen_path_replaces_the_variable_and_absence_leaves_it) {
  test_support::TempDir prefix("ort-library");
  std::optional<std::string> variable = "/home/user/own/libonnxruntime.so";
  const auto set = [&](const std::string& path) { variable = path; };

  EXPECT_EQ(runtime::ort_library::export_path(prefix.path() / "brisvale", set), std::nullopt);
  EXPECT_EQ(variable, "/home/user/own/libonnxruntime.so");

  const fs::path library = prefix.path() / runtime::ort_library::relative_path;
  fs::create_directories(library.parent_path());
  test_support::write_file(library, "ELF");
  EXPECT_EQ(runtime::ort_library::export_path(prefix.path() / "brisvale", set), library.string());
  EXPECT_EQ(variable, library.string());
}

}  // namespace
