#include "lumivar/files/preview.h"

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <utility>

#include "core/encoding.h"
#include "core/utf8.h"
#include "lumivar/files/detail/file_read.h"
#include "lumivar/files/path.h"

namespace lumivar::files {
namespace {

namespace fs = std::filesystem;

struct ImageType {
  std::string_view extension;
  std::string_view media_type;
};

constexpr std::array<ImageType, 9> image_types = {{
    {"jpg", "image/jpeg"},
    {"jpeg", "image/jpeg"},
    {"jfif", "image/jpeg"},
    {"png", "image/png"},
    {"gif", "image/gif"},
    {"webp", "image/webp"},
    {"bmp", "image/bmp"},
    {"ico", "image/x-icon"},
    {"svg", "image/svg+xml"},
}};

std::string_view as_text(const std::vector<std::uint8_t>& bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

// Whether content that starts with `bytes` is shown as text.
bool looks_like_text(const std::vector<std::uint8_t>& bytes) {
  const auto probe_end =
      bytes.begin() + static_cast<std::ptrdiff_t>(std::min(bytes.size(), binary_probe_bytes));
  if (std::find(bytes.begin(), probe_end, std::uint8_t{0}) == probe_end) return true;
  // UTF-16 text is full of zero bytes; its byte-order mark lets it through.
  return bytes.size() >= 2 &&
         ((bytes[0] == 0xFF && bytes[1] == 0xFE) || (bytes[0] == 0xFE && bytes[1] == 0xFF));
}

Result<Preview> image_preview(const fs::path& path, std::string_view media_type) {
  auto fd = detail::open_for_reading(path);
  if (!fd.has_value()) return error("read: " + os_error_text(fd.error()));
  struct stat metadata {};
  const std::size_t expected =
      ::fstat(fd->get(), &metadata) == 0 ? static_cast<std::size_t>(metadata.st_size) : 0;
  std::vector<std::uint8_t> bytes;
  bytes.reserve(expected);
  if (auto read = detail::read_up_to(fd->get(), expected, bytes); !read.has_value()) {
    return error("read: " + os_error_text(read.error()));
  }
  // The whole file, also when it grew since its length was read (up to the
  // preview's limit).
  for (;;) {
    std::vector<std::uint8_t> more;
    if (auto read = detail::read_up_to(fd->get(), 64 * 1024, more); !read.has_value()) {
      return error("read: " + os_error_text(read.error()));
    }
    if (more.empty()) break;
    bytes.insert(bytes.end(), more.begin(), more.end());
    // A file that keeps growing is not read without end.
    if (bytes.size() > image_preview_limit_bytes) {
      return Preview::nothing(std::string(image_too_large_reason));
    }
  }
  return Preview::image("data:" + std::string(media_type) + ";base64," +
                        core::encoding::base64_encode(bytes));
}

Result<Preview> text_preview(const fs::path& path, std::uint64_t length) {
  auto fd = detail::open_for_reading(path);
  if (!fd.has_value()) return error("open: " + os_error_text(fd.error()));
  std::vector<std::uint8_t> bytes;
  bytes.reserve(text_preview_bytes);
  if (auto read = detail::read_up_to(fd->get(), text_preview_bytes, bytes); !read.has_value()) {
    return error("read: " + os_error_text(read.error()));
  }
  if (!looks_like_text(bytes)) return Preview::nothing(std::string(binary_reason));
  return Preview::of_text(core::utf8::to_valid(as_text(bytes)), length > text_preview_bytes);
}

}  // namespace

Preview Preview::image(std::string data_url) {
  Preview p;
  p.kind = Kind::image;
  p.data_url = std::move(data_url);
  return p;
}

Preview Preview::of_text(std::string text, bool truncated) {
  Preview p;
  p.kind = Kind::text;
  p.text = std::move(text);
  p.truncated = truncated;
  return p;
}

Preview Preview::nothing(std::string reason) {
  Preview p;
  p.kind = Kind::none;
  p.reason = std::move(reason);
  return p;
}

std::optional<std::string_view> image_media_type(std::string_view extension) {
  for (const ImageType& t : image_types) {
    if (t.extension == extension) return t.media_type;
  }
  return std::nullopt;
}

Result<Preview> preview(std::string_view input) {
  BV_ASSIGN_OR_RETURN(const fs::path path, resolve(input));
  struct stat metadata {};
  if (::stat(path.c_str(), &metadata) != 0 || !S_ISREG(metadata.st_mode)) {
    return Preview::nothing(std::string(not_a_file_reason));
  }
  const auto length = static_cast<std::uint64_t>(metadata.st_size);
  if (const auto media_type = image_media_type(lower_extension(path))) {
    if (length > image_preview_limit_bytes) {
      return Preview::nothing(std::string(image_too_large_reason));
    }
    return image_preview(path, *media_type);
  }
  return text_preview(path, length);
}

Result<std::vector<std::uint8_t>> read_bytes(std::string_view input,
                                             std::optional<std::uint64_t> max_bytes) {
  BV_ASSIGN_OR_RETURN(const fs::path path, resolve(input));
  const std::string shown = display(path);
  struct stat metadata {};
  if (::stat(path.c_str(), &metadata) != 0) {
    return error("Can't open '" + shown + "': " + os_error_text(errno));
  }
  std::uint64_t count = static_cast<std::uint64_t>(metadata.st_size);
  if (max_bytes.has_value()) count = std::min(count, *max_bytes);
  if (count > read_limit_bytes) {
    return error("'" + shown + "' is too large to show here. Use Open outside.");
  }
  auto fd = detail::open_for_reading(path);
  if (!fd.has_value()) return error("Can't read '" + shown + "': " + os_error_text(fd.error()));
  std::vector<std::uint8_t> bytes;
  bytes.reserve(static_cast<std::size_t>(count));
  if (auto read = detail::read_up_to(fd->get(), static_cast<std::size_t>(count), bytes);
      !read.has_value()) {
    return error("Can't read '" + shown + "': " + os_error_text(read.error()));
  }
  return bytes;
}

}  // namespace lumivar::files

void core::json::Codec<lumivar::files::Preview>::write(Writer& writer,
                                                       const lumivar::files::Preview& in) {
  using Kind = lumivar::files::Preview::Kind;
  writer.begin_object();
  writer.key("kind");
  switch (in.kind) {
    case Kind::image:
      writer.string("image");
      writer.key("data_url");
      writer.string(in.data_url);
      break;
    case Kind::text:
      writer.string("text");
      writer.key("text");
      writer.string(in.text);
      writer.key("truncated");
      writer.boolean(in.truncated);
      break;
    case Kind::none:
      writer.string("none");
      writer.key("reason");
      writer.string(in.reason);
      break;
  }
  writer.end_object();
}
