/*
 * Checks a name the user typed and looks for names that nothing holds yet. valid_name turns raw
 * text into a single path component or an error text. When a wanted name is taken, first_free_name
 * asks a callback about one candidate after another; unique_name and free_target pass it a look
 * into their folder, while placed_name takes the caller's test. No answer reserves the name, so
 * the creation or move that follows must still cope with one taken meanwhile.
 */
#include "lumivar/fileops/names.h"

#include <fmt/format.h>
#include <sys/stat.h>

#include <cstdint>

#include "core/utf8.h"

namespace lumivar::fileops {
namespace {

// The longest name the file systems take, in bytes.
constexpr std::size_t max_name_bytes = 255;

constexpr std::u32string_view forbidden = U"<>:\"/\\|?*";

bool is_forbidden(char32_t c) {
  return forbidden.find(c) != std::u32string_view::npos || core::utf8::is_control(c);
}

// A character as the error shows it: in single quotes, with the backslash and
// control characters escaped ('\\', '\t', '\u{1b}').
std::string quoted_char(char32_t c) {
  std::string out = "'";
  switch (c) {
    case U'\\':
      out += "\\\\";
      break;
    case U'\t':
      out += "\\t";
      break;
    case U'\n':
      out += "\\n";
      break;
    case U'\r':
      out += "\\r";
      break;
    case U'\0':
      out += "\\0";
      break;
    default:
      if (core::utf8::is_control(c)) {
        out += fmt::format("\\u{{{:x}}}", static_cast<std::uint32_t>(c));
      } else {
        core::utf8::append_code_point(out, c);
      }
  }
  out += "'";
  return out;
}

char ascii_upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// Device names that Windows keeps for itself, whatever the extension: CON, PRN,
// AUX, NUL, COM0-COM9, LPT0-LPT9.
bool is_reserved(std::string_view name) {
  // Only the part before the first full stop counts: "com1.tar.gz" gives "com1", then "COM1", and
  // is reserved, while "COM10" has five bytes and passes.
  std::string base(name.substr(0, name.find('.')));
  for (char& c : base) c = ascii_upper(c);
  if (base == "CON" || base == "PRN" || base == "AUX" || base == "NUL") return true;
  return base.size() == 4 && (base.starts_with("COM") || base.starts_with("LPT")) &&
         base[3] >= '0' && base[3] <= '9';
}

}  // namespace

Result<std::string> valid_name(std::string_view name) {
  const std::string text = core::utf8::to_valid(name);
  // A view into `text`, which must stay alive until the copy made on return.
  std::string_view cleaned = core::utf8::trim_white_space(text);
  // Blanks and full stops may alternate, so one loop takes both: "report. ." ends as "report". "."
  // and ".." shrink to nothing and get the error for an empty name.
  while (!cleaned.empty() && (cleaned.back() == '.' || cleaned.back() == ' ')) {
    cleaned.remove_suffix(1);
  }
  if (cleaned.empty()) return error("Type a name.");
  // Bytes, not characters: 128 characters of two bytes each make 256 and are refused.
  if (cleaned.size() > max_name_bytes) return error("That name is too long.");
  for (std::string_view rest = cleaned; !rest.empty();) {
    const core::utf8::Char c = core::utf8::next_char(rest);
    if (is_forbidden(c.code_point)) {
      return error("A file name can't contain " + quoted_char(c.code_point) +
                   ". Not allowed: \\ / : * ? \" < > |");
    }
    rest.remove_prefix(c.bytes);
  }
  if (is_reserved(cleaned)) return error(fmt::format("'{}' is reserved by Windows.", cleaned));
  return std::string(cleaned);
}

bool is_free_name(const std::filesystem::path& path) {
  struct stat info {};
  return ::lstat(path.c_str(), &info) != 0;
}

std::string first_free_name(std::string_view stem, std::string_view extension,
                            const NameIsFree& is_free) {
  std::string candidate = fmt::format("{}{}", stem, extension);
  for (std::uint64_t n = 2; !is_free(candidate); ++n) {
    candidate = fmt::format("{} ({}){}", stem, n, extension);
  }
  return candidate;
}

std::filesystem::path unique_name(const std::filesystem::path& folder, std::string_view stem,
                                  std::string_view extension) {
  return folder / first_free_name(stem, extension, [&folder](const std::string& name) {
           return is_free_name(folder / name);
         });
}

std::string placed_name(const std::filesystem::path& item, const NameIsFree& is_free) {
  const std::string component = core::utf8::to_valid(item.filename().native());
  if (is_free(component)) return component;
  std::error_code ignored;
  // Follows a link, so a link to a folder is named like a folder. If the look fails the answer is
  // false and the item is split like a file.
  const bool is_folder = std::filesystem::is_directory(item, ignored);
  const std::size_t dot = component.rfind('.');
  // A name whose only full stop leads it (".bashrc") has no extension.
  if (is_folder || dot == std::string::npos || dot == 0) {
    return first_free_name(component + " copy", "", is_free);
  }
  // The last full stop splits the name: in "archive.tar.gz" it is at 11, giving "archive.tar" and
  // ".gz", which keeps its full stop.
  return first_free_name(component.substr(0, dot) + " copy", component.substr(dot), is_free);
}

namespace platform {

std::filesystem::path free_target(const std::filesystem::path& folder,
                                  const std::filesystem::path& item) {
  return folder / placed_name(item, [&folder](const std::string& name) {
           return is_free_name(folder / name);
         });
}

}  // namespace platform
}  // namespace lumivar::fileops
