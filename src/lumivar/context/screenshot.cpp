#include "lumivar/context/screenshot.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <limits>
#include <optional>
#include <system_error>

#include "core/encoding.h"
#include "core/file_modes.h"
#include "core/utf8.h"
#include "lumivar/context/detail/rgb_image.h"

namespace lumivar::context {
namespace fs = std::filesystem;

namespace {

constexpr std::string_view shot_prefix = "shot-";
// A file name taken meanwhile (a concurrent send to the same meeting) moves on
// to the next number; this many in a row means something else is wrong.
constexpr int shot_number_tries = 64;

// The number in "shot-<n>" or "shot-<n>.<anything>": an unsigned 32-bit
// decimal, an optional '+' before it.
std::optional<std::uint32_t> shot_number(std::string_view name) {
  if (!name.starts_with(shot_prefix)) return std::nullopt;
  name.remove_prefix(shot_prefix.size());
  name = name.substr(0, name.find('.'));
  if (name.starts_with('+')) name.remove_prefix(1);
  std::uint32_t value = 0;
  const auto [end, ec] = std::from_chars(name.data(), name.data() + name.size(), value);
  if (name.empty() || ec != std::errc() || end != name.data() + name.size()) return std::nullopt;
  return value;
}

// One more than the largest number in the folder's "shot-" names, or 1.
std::uint64_t next_number(const fs::path& folder) {
  std::uint64_t largest = 0;
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
    const std::string name = core::utf8::to_valid(it->path().filename().native());
    if (const std::optional<std::uint32_t> n = shot_number(name)) {
      largest = std::max<std::uint64_t>(largest, *n);
    }
  }
  return largest + 1;
}

std::string shot_name(std::uint64_t number) { return fmt::format("shot-{:03}.png", number); }

}  // namespace

Result<std::string> save_screenshot(const fs::path& meeting_folder, std::string_view base64) {
  Result<std::vector<std::uint8_t>> bytes = core::encoding::base64_decode(base64);
  if (!bytes.has_value()) return error("screenshot data: " + bytes.error());
  Result<detail::RgbImage> image = detail::decode_rgb(*bytes);
  if (!image.has_value()) return error("screenshot decode: " + image.error());

  // Created exclusively: two sends to one meeting never share (and overwrite)
  // a number. Owner only: the file is a capture of the user's screen.
  std::uint64_t number = next_number(meeting_folder);
  std::string name;
  fs::path path;
  int fd = -1;
  for (int attempt = 0; attempt < shot_number_tries && fd < 0; ++attempt, ++number) {
    name = shot_name(number);
    path = meeting_folder / name;
    fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, core::private_file_mode);
    if (fd < 0 && errno != EEXIST) break;
  }
  if (fd < 0) return error(std::string("screenshot save: ") + std::strerror(errno));

  Status written = detail::write_png(fd, *image);
  if (::close(fd) != 0 && written.has_value()) written = error(std::strerror(errno));
  if (!written.has_value()) {
    // A half-written picture would be mentioned to no one but keep its number.
    ::unlink(path.c_str());
    return error("screenshot save: " + written.error());
  }
  return name;
}

}  // namespace lumivar::context
