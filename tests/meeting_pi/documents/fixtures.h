// The document fixtures of these tests, written by make_fixtures.py (openpyxl
// workbooks, Pillow images, PDF files) into a folder of the build tree named
// after the script's content. CTest runs every case as a process of its own:
// the first to need the folder writes it beside and renames it into place, the
// others find it there. The PDF converters run the helper program of this
// build tree (PdfHelper, registered by each test program).
#pragma once
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <mutex>
#include <string>

#include "mode_files/parser/pdf.h"
#include "support/files.h"

namespace document_fixtures {

inline const std::filesystem::path& folder() {
  static std::filesystem::path dir;
  static std::once_flag once;
  std::call_once(once, [] {
    const std::string script =
        std::string(BRISVALE_SOURCE_DIR) + "/tests/meeting_pi/documents/make_fixtures.py";
    const std::size_t version = std::hash<std::string>{}(test_support::read_file(script));
    const std::filesystem::path root(BRISVALE_DOCUMENT_FIXTURES);
    dir = root / ("fixtures-" + std::to_string(version));
    if (std::filesystem::exists(dir)) return;
    test_support::TempDir scratch("bv-pi-documents");
    const std::filesystem::path made = scratch.path() / "fixtures";
    std::filesystem::create_directories(made);
    const std::string output = test_support::command_output("/usr/bin/python3 '" + script + "' '" +
                                                            made.string() + "' 2>&1");
    ASSERT_EQ(output, "") << "make_fixtures.py failed";
    const std::filesystem::path staged =
        root / ("fixtures-" + std::to_string(version) + "-" + scratch.path().filename().string());
    std::filesystem::create_directories(root);
    std::filesystem::copy(made, staged, std::filesystem::copy_options::recursive);
    std::error_code ec;
    std::filesystem::rename(staged, dir, ec);
    // Another process was first: its folder serves.
    if (ec) std::filesystem::remove_all(staged, ec);
  });
  return dir;
}

inline std::filesystem::path file(const std::string& name) { return folder() / name; }

// Points the PDF readings at brisvale-pdf-text of this build tree (a test
// program does not lie beside it, where the application finds it).
struct PdfHelper : ::testing::Environment {
  void SetUp() override {
    mode_files::parser::set_pdf_text_helper(std::filesystem::path(BRISVALE_BINARY_DIR) /
                                            "brisvale-pdf-text");
  }
  void TearDown() override { mode_files::parser::set_pdf_text_helper({}); }
};

}  // namespace document_fixtures
