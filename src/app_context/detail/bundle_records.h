// The row types of the generated bundle table (app_context/bundle_table.inc,
// written by tools/embed_bundle into the build tree). Only bundle.cpp includes
// the table itself.
#pragma once
#include <cstddef>
#include <string_view>

namespace app_context::detail {

// One embedded file: its stream lies at [offset, offset + stored_size) of the
// bundle blob and decompresses to raw_size bytes.
struct BundleRecord {
  std::string_view path;
  std::size_t offset;
  std::size_t stored_size;
  std::size_t raw_size;
};

// The CSP source of one inline script of an HTML document.
struct InlineScriptDigest {
  std::string_view document;
  std::string_view digest;
};

}  // namespace app_context::detail
