// The document fixtures of these tests, written once per test program by
// make_fixtures.py (openpyxl workbooks, Pillow images, PDF files) into a
// temporary folder that lives as long as the program.
#pragma once
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <mutex>
#include <string>

#include "support/files.h"

namespace document_fixtures {

inline const std::filesystem::path& folder() {
  static std::unique_ptr<test_support::TempDir> dir;
  static std::once_flag once;
  std::call_once(once, [] {
    dir = std::make_unique<test_support::TempDir>("bv-pi-documents");
    const std::string script =
        std::string(BRISVALE_SOURCE_DIR) + "/tests/meeting_pi/documents/make_fixtures.py";
    const std::string output = test_support::command_output("/usr/bin/python3 '" + script + "' '" +
                                                            dir->path().string() + "' 2>&1");
    EXPECT_EQ(output, "") << "make_fixtures.py failed";
  });
  return dir->path();
}

inline std::filesystem::path file(const std::string& name) { return folder() / name; }

}  // namespace document_fixtures
