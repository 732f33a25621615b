// The file browser's quick look at one file (Preview, the answer of
// fs_preview) and the raw bytes its viewer reads (fs_read).
//
// A preview is an image (png, jpg, gif, webp, bmp, ico, svg up to 8 MiB, as a
// base64 data URL), the first 256 KiB of anything else as text, or no preview
// with the reason shown to the user. Text is refused as binary when a zero byte
// appears in its first 4096 bytes, unless it starts with a UTF-16 byte-order
// mark. JSON: {"kind":"image","data_url"}, {"kind":"text","text","truncated"}
// or {"kind":"none","reason"}.
//
// Errors are the interface's texts: resolve()'s (lumivar/files/path.h); for
// previews "open: {}" and "read: {}"; for reads "Can't open '{}': {}", "Can't
// read '{}': {}" and "'{}' is too large to show here. Use Open outside." (the
// display of the resolved path, the system's error text).
//
// Threads: any; both read the disk and block (commands run them on the
// blocking pool). Named pipes and devices are never waited for.
#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"
#include "core/result.h"

namespace lumivar::files {

struct Preview {
  enum class Kind : std::uint8_t { image, text, none };
  Kind kind = Kind::none;
  std::string data_url;    // image
  std::string text;        // text
  bool truncated = false;  // text: the file is longer than the text shown
  std::string reason;      // none

  static Preview image(std::string data_url);
  static Preview of_text(std::string text, bool truncated);
  static Preview nothing(std::string reason);
  friend bool operator==(const Preview&, const Preview&) = default;
};

inline constexpr std::uint64_t image_preview_limit_bytes = 8 * 1024 * 1024;
inline constexpr std::size_t text_preview_bytes = 256 * 1024;
inline constexpr std::size_t binary_probe_bytes = 4096;
inline constexpr std::uint64_t read_limit_bytes = 100 * 1024 * 1024;

inline constexpr std::string_view not_a_file_reason = "Select a file to preview it.";
inline constexpr std::string_view image_too_large_reason = "Image is too large to preview.";
inline constexpr std::string_view binary_reason = "No preview available.";

// The media type of an image preview for a lowercase extension; none when the
// extension is not one of the image table's.
std::optional<std::string_view> image_media_type(std::string_view extension);

Result<Preview> preview(std::string_view input);

// The file's first bytes: all of them, or at most `max_bytes` when given; more
// than 100 MiB is refused. A file that shrinks or grows while read gives what
// was there.
Result<std::vector<std::uint8_t>> read_bytes(std::string_view input,
                                             std::optional<std::uint64_t> max_bytes);

}  // namespace lumivar::files

template <>
struct core::json::Codec<lumivar::files::Preview> {
  static void write(Writer& writer, const lumivar::files::Preview& in);
};
