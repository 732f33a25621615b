/*
 * Builds an archive on disk through libzip; the in-memory form writes one into a temporary folder
 * and reads the file back.
 */
#include "ooxml/support/zip_writer.h"

#include <gtest/gtest.h>
#include <zip.h>

#include <fstream>
#include <memory>

#include "support/files.h"

namespace zip_test {

std::string zip_bytes(const Entries& entries) {
  test_support::TempDir dir("zip-writer");
  write_zip(dir.file("a.zip"), entries);
  return test_support::read_file(dir.file("a.zip"));
}

void write_zip(const std::filesystem::path& path, const Entries& entries) {
  int code = 0;
  zip_t* archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &code);
  ASSERT_NE(archive, nullptr) << "zip_open " << code;
  for (const auto& [name, data] : entries) {
    // The final 0 leaves the bytes with the caller: libzip reads them only at zip_close, so
    // `entries` must stay unchanged until then.
    zip_source_t* source = zip_source_buffer(archive, data.data(), data.size(), 0);
    ASSERT_NE(source, nullptr);
    const zip_int64_t index = zip_file_add(archive, name.c_str(), source, ZIP_FL_ENC_UTF_8);
    ASSERT_GE(index, 0) << zip_strerror(archive);
    zip_set_file_compression(archive, static_cast<zip_uint64_t>(index), ZIP_CM_DEFLATE, 9);
  }
  ASSERT_EQ(zip_close(archive), 0) << zip_strerror(archive);
}

}  // namespace zip_test
