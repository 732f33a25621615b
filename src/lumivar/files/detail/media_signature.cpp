#include "lumivar/files/detail/media_signature.h"

#include <algorithm>
#include <array>
#include <string_view>

namespace lumivar::files::detail {
namespace {

bool starts_with(std::span<const std::uint8_t> head, std::size_t at, std::string_view text) {
  if (head.size() < at + text.size()) return false;
  return std::equal(text.begin(), text.end(), head.begin() + static_cast<std::ptrdiff_t>(at),
                    [](char a, std::uint8_t b) { return static_cast<std::uint8_t>(a) == b; });
}

// The types of a first ISO media (or QuickTime) box: a file type box, or the
// boxes older QuickTime files begin with.
constexpr std::array<std::string_view, 7> first_boxes = {"ftyp", "moov", "mdat", "free",
                                                         "skip", "wide", "pnot"};

}  // namespace

bool is_media_signature(std::span<const std::uint8_t> head) {
  if (starts_with(head, 0, "ID3")) return true;  // ID3v2 tag first
  if (head.size() >= 2 && head[0] == 0xFF && (head[1] & 0xE0) == 0xE0) {
    return true;  // MPEG audio or ADTS frame sync (11 bits set)
  }
  if (starts_with(head, 0, "fLaC") || starts_with(head, 0, "OggS") ||
      starts_with(head, 0, "ADIF")) {
    return true;
  }
  if ((starts_with(head, 0, "RIFF") || starts_with(head, 0, "RF64") ||
       starts_with(head, 0, "BW64")) &&
      starts_with(head, 8, "WAVE")) {
    return true;
  }
  if (starts_with(head, 0, "\x1A\x45\xDF\xA3")) return true;  // EBML: Matroska, WebM
  return std::ranges::any_of(first_boxes,
                             [&](std::string_view box) { return starts_with(head, 4, box); });
}

}  // namespace lumivar::files::detail
