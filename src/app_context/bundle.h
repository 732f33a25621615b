// The embedded interface bundle: every file of the interface's build output,
// compressed at build time as one Brotli stream per file and linked into the
// executable's read-only data, with a sorted path table generated beside it. No
// interface file is read from disk and no table is built at run time.
//
// Paths are absolute from the bundle root ("/index.html"); lookups are exact.
// Everything here is stateless and may be called from any thread; nothing blocks
// except the decompression itself (read_asset), which allocates a new buffer for
// every call: nothing is cached.
#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace app_context {

// One embedded file as stored: its compressed stream and its original size.
struct StoredFile {
  std::string_view path;
  std::span<const std::uint8_t> stored;
  std::size_t raw_size = 0;
};

// Every embedded file, sorted by path (for inspection; lookups use find_stored()).
std::vector<StoredFile> stored_files();

// The file with exactly this path, or nothing.
std::optional<StoredFile> find_stored(std::string_view path);

// The decompressed bytes of the file with exactly this path; nothing when the
// bundle has no such file or its stream does not decompress to its recorded size.
std::optional<std::vector<std::uint8_t>> read_asset(std::string_view path);

// One CSP source per script file of the bundle ("'sha256-<base64>'"), in path order.
std::span<const std::string_view> script_file_digests();

// The sources of the inline scripts of one HTML document, in document order.
std::vector<std::string_view> inline_script_digests(std::string_view document_path);

}  // namespace app_context
