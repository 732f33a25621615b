#include "mode_files/parser/text.h"

#include <array>

#include "core/utf8.h"
#include "core/whole_file.h"

namespace mode_files::parser {
namespace {

// Windows-1252 bytes 0x80 to 0x9F; the five unassigned ones map to the C1
// control of the same number, as the WHATWG index does.
constexpr std::array<char32_t, 32> cp1252_high{
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

std::string decode_utf16(std::string_view bytes, bool little_endian) {
  std::string out;
  out.reserve(bytes.size());
  const std::size_t units = bytes.size() / 2;  // a final odd byte is dropped
  auto unit = [&](std::size_t i) {
    const auto a = static_cast<unsigned char>(bytes[2 * i]);
    const auto b = static_cast<unsigned char>(bytes[2 * i + 1]);
    return little_endian ? static_cast<char32_t>(a | (b << 8))
                         : static_cast<char32_t>((a << 8) | b);
  };
  for (std::size_t i = 0; i < units; ++i) {
    const char32_t u = unit(i);
    if (u >= 0xD800 && u <= 0xDBFF && i + 1 < units) {
      const char32_t low = unit(i + 1);
      if (low >= 0xDC00 && low <= 0xDFFF) {
        core::utf8::append_code_point(out, 0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00));
        ++i;
        continue;
      }
    }
    core::utf8::append_code_point(out, (u >= 0xD800 && u <= 0xDFFF) ? char32_t{0xFFFD} : u);
  }
  return out;
}

std::string decode_cp1252(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size() + bytes.size() / 2);
  for (const char c : bytes) {
    const auto b = static_cast<unsigned char>(c);
    if (b < 0x80) {
      out += c;
    } else {
      core::utf8::append_code_point(out, b <= 0x9F ? cp1252_high[b - 0x80] : char32_t{b});
    }
  }
  return out;
}

constexpr std::size_t max_text_file_bytes = std::size_t{64} << 20;

}  // namespace

Result<std::string> decode_text(std::string_view bytes) {
  if (bytes.starts_with("\xEF\xBB\xBF")) return core::utf8::to_valid(bytes.substr(3));
  if (bytes.starts_with("\xFF\xFE")) return decode_utf16(bytes.substr(2), true);
  if (bytes.starts_with("\xFE\xFF")) return decode_utf16(bytes.substr(2), false);
  if (core::utf8::is_valid(bytes)) return std::string(bytes);
  if (bytes.find('\0') != std::string_view::npos) return error(std::string(binary_file_error));
  return decode_cp1252(bytes);
}

Result<std::string> parse_text(const std::filesystem::path& path) {
  // A named pipe or device with a text name must not hold the worker, and no
  // text file this large can come under the result limit.
  auto bytes = core::whole_file::read(
      path, core::whole_file::ReadOptions{.max_bytes = max_text_file_bytes, .regular_only = true});
  if (!bytes) return error("read text file: " + core::whole_file::error_text(bytes.error()));
  return decode_text(*bytes);
}

}  // namespace mode_files::parser
