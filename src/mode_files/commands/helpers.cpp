/*
 * Supplies the names, ids, times and file copies that mode-file commands build on. mode_dir joins
 * the root from mode_files_root with the name from mode_folder_name and creates the result, and
 * copy_into_mode_dir expects such an existing folder as its target. The functions share no mutable
 * state. File system failures come back as error results, with paths quoted, and a copy that fails
 * midway removes its partial target.
 */
#include "mode_files/commands/helpers.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <system_error>
#include <utility>
#include <vector>

#include "core/crypto.h"
#include "core/debug_text.h"
#include "core/unique_fd.h"
#include "core/utf8.h"

namespace mode_files::commands {
namespace fs = std::filesystem;
namespace {

// Compares explicit ASCII ranges, so the result does not depend on the locale and every byte of a
// multi-byte UTF-8 character is rejected.
bool is_kept_name_char(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-';
}

char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

std::string copy_error(const fs::path& source, const fs::path& target, std::string_view cause) {
  return fmt::format("copy {} \xE2\x86\x92 {}: {}", core::debug_text::quoted(source.string()),
                     core::debug_text::quoted(target.string()), cause);
}

}  // namespace

// Reads the wall clock, which can be set back, so later calls may return smaller values.
std::int64_t now_unix_ms() {
  const auto since = std::chrono::system_clock::now().time_since_epoch();
  if (since.count() < 0) return 0;
  return std::chrono::duration_cast<std::chrono::milliseconds>(since).count();
}

// Only the last dot counts: "a.tar.GZ" gives "gz". A dot at position 0 marks a hidden name, not an
// extension, so ".env" gives none, while "notes." gives an empty string. Lower-casing touches
// ASCII letters only.
std::optional<std::string> extension_of(const fs::path& path) {
  const std::string name = path.filename().string();
  const std::size_t dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0) return std::nullopt;
  std::string ext = name.substr(dot + 1);
  if (!core::utf8::is_valid(ext)) return std::nullopt;
  for (char& c : ext) c = ascii_lower(c);
  return ext;
}

// Expects a lower-case extension without its dot, as extension_of returns it; "PDF" would get the
// fallback.
std::string_view mime_for_ext(std::string_view e) {
  struct Row {
    std::string_view ext;
    std::string_view mime;
  };
  static constexpr std::array<Row, 46> rows = {{
      {"pdf", "application/pdf"},
      {"txt", "text/plain"},
      {"md", "text/markdown"},
      {"csv", "text/csv"},
      {"docx", "application/vnd.openxmlformats-officedocument.wordprocessingml.document"},
      {"xlsx", "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet"},
      {"pptx", "application/vnd.openxmlformats-officedocument.presentationml.presentation"},
      {"ts", "text/javascript"},
      {"tsx", "text/javascript"},
      {"js", "text/javascript"},
      {"jsx", "text/javascript"},
      {"mjs", "text/javascript"},
      {"cjs", "text/javascript"},
      {"rs", "text/rust"},
      {"py", "text/python"},
      {"go", "text/go"},
      {"rb", "text/ruby"},
      {"kt", "text/kotlin"},
      {"swift", "text/swift"},
      {"java", "text/java"},
      {"c", "text/c"},
      {"h", "text/c"},
      {"cpp", "text/cpp"},
      {"hpp", "text/cpp"},
      {"cc", "text/cpp"},
      {"cxx", "text/cpp"},
      {"hh", "text/cpp"},
      {"css", "text/css"},
      {"scss", "text/css"},
      {"less", "text/css"},
      {"json", "application/json"},
      {"yaml", "text/yaml"},
      {"yml", "text/yaml"},
      {"toml", "text/toml"},
      {"sh", "text/shell"},
      {"bash", "text/shell"},
      {"zsh", "text/shell"},
      {"sql", "text/sql"},
      {"lua", "text/lua"},
      {"php", "text/php"},
      {"zig", "text/zig"},
      {"dart", "text/dart"},
      {"vue", "text/vue"},
      {"svelte", "text/svelte"},
      {"", ""},
      {"", ""},
  }};
  for (const Row& row : rows) {
    // The empty test keeps an empty extension from matching the blank rows at the end of the
    // table; it gets "application/octet-stream" like any unlisted one.
    if (!row.ext.empty() && row.ext == e) return row.mime;
  }
  return "application/octet-stream";
}

Result<fs::path> mode_files_root(const app_handle::AppHandle& app) {
  BV_ASSIGN_OR_RETURN(const fs::path base, app.app_local_data_dir());
  return base / "mode_files";
}

// Makes an id usable as a single path component. "sales/eu" becomes "sales_eu-" plus eight hex
// digits; the digits come from the original id, so ids that look alike after replacement still get
// different suffixes. Changing this mapping would make existing folders unreachable under their
// ids.
std::string mode_folder_name(std::string_view mode_id) {
  std::string name;
  for (std::string_view rest = mode_id; !rest.empty();) {
    const core::utf8::Char c = core::utf8::next_char(rest);
    // At least one byte is consumed per round, so the loop ends even if the decoder reports a
    // length of 0. A two-byte character such as "é" becomes one '_', not two.
    const std::size_t used = std::max<std::size_t>(c.bytes, 1);
    name += (used == 1 && is_kept_name_char(rest[0])) ? rest[0] : '_';
    rest.remove_prefix(std::min(used, rest.size()));
  }
  return name + "-" + core::crypto::sha256_hex(mode_id).substr(0, 8);
}

Result<fs::path> mode_dir(const app_handle::AppHandle& app, std::string_view mode_id) {
  BV_ASSIGN_OR_RETURN(const fs::path root, mode_files_root(app));
  const fs::path folder = root / mode_folder_name(mode_id);
  std::error_code ec;
  // An existing folder is not an error, so this can be called before every copy.
  fs::create_directories(folder, ec);
  if (ec) {
    return error(fmt::format("create mode dir {}: {}", core::debug_text::quoted(folder.string()),
                             ec.message()));
  }
  // The stored copies are the user's documents: private to the user.
  fs::permissions(root, fs::perms::owner_all, fs::perm_options::replace, ec);
  fs::permissions(folder, fs::perms::owner_all, fs::perm_options::replace, ec);
  return folder;
}

// Copies in chunks of up to 65,536 bytes and counts as it goes, so the limit holds even if the
// source grows during the copy. `file_id` and `extension` go into the target name unchanged; the
// caller must pass values that form a plain file name.
Result<Copied> copy_into_mode_dir(const fs::path& source, const fs::path& mode_folder,
                                  std::string_view file_id, std::string_view extension,
                                  std::int64_t max_bytes) {
  const fs::path target = mode_folder / fmt::format("{}.{}", file_id, extension);
  // Non-blocking open, so a named pipe is refused below instead of waited for.
  core::UniqueFd in(::open(source.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (!in.is_open()) return error(copy_error(source, target, std::strerror(errno)));
  struct stat st {};
  // The type is checked on the open descriptor, not the path, so the file examined is the very one
  // that is read. The target is not created until this has passed.
  if (::fstat(in.get(), &st) != 0) return error(copy_error(source, target, std::strerror(errno)));
  if (!S_ISREG(st.st_mode)) return error(copy_error(source, target, "not a regular file"));
  core::UniqueFd out(::open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
  if (!out.is_open()) return error(copy_error(source, target, std::strerror(errno)));
  std::array<char, 1 << 16> buffer{};
  std::int64_t copied = 0;
  // Closes and deletes the partial target. Callers build the message from errno in the argument,
  // before this body runs, so the cleanup cannot overwrite the cause.
  auto fail = [&](std::string cause) -> Result<Copied> {
    out.reset();
    std::error_code ec;
    fs::remove(target, ec);
    return error(std::move(cause));
  };
  for (;;) {
    const ssize_t got = ::read(in.get(), buffer.data(), buffer.size());
    if (got < 0) {
      if (errno == EINTR) continue;
      return fail(copy_error(source, target, std::strerror(errno)));
    }
    if (got == 0) break;
    copied += got;
    // Checked before the chunk is written, so the target never holds more than `max_bytes`. A file
    // of exactly that size passes: with a limit of 100,000, chunks of 65,536 and 34,464 are
    // accepted, and one more byte is refused.
    if (copied > max_bytes) return fail(std::string(copy_limit_reached));
    // A write may take only part of the chunk, so it is repeated from where the last one stopped.
    for (ssize_t written = 0; written < got;) {
      const ssize_t n =
          ::write(out.get(), buffer.data() + written, static_cast<std::size_t>(got - written));
      if (n < 0) {
        if (errno == EINTR) continue;
        return fail(copy_error(source, target, std::strerror(errno)));
      }
      written += n;
    }
  }
  // Success is reported only after the data is flushed and the close succeeds, as a late write
  // error may surface there. release() gives up ownership, so the descriptor is not closed twice;
  // if fsync fails, close is skipped and `fail` closes it.
  if (::fsync(out.get()) != 0 || ::close(out.release()) != 0) {
    return fail(copy_error(source, target, std::strerror(errno)));
  }
  return Copied{.path = target, .bytes = copied};
}

// Leading dots are dropped after filtering, because removing characters can bring a dot to the
// front: "/../a b.md" becomes "....ab.md" without this order of steps and "ab.md" with it. A name
// of dots alone gives an empty string, which callers must handle.
std::string sanitize_filename(std::string_view name) {
  std::string out;
  for (const char c : name) {
    if (is_kept_name_char(c) || c == '.' || c == '_') out += c;
  }
  const std::size_t first = out.find_first_not_of('.');
  return first == std::string::npos ? std::string() : out.substr(first);
}

std::string new_id() {
  // A folder connect draws up to 100,000 ids: format by table, not per byte.
  static constexpr char hex[] = "0123456789abcdef";
  Result<std::vector<std::uint8_t>> random = core::crypto::random_bytes(16);
  std::array<std::uint8_t, 16> b{};
  if (random.has_value() && random->size() == b.size())
    std::copy(random->begin(), random->end(), b.begin());
  // Sets the version in the high half of byte 6 and the variant in the top two bits of byte 8,
  // leaving the other bits: 0xAB becomes 0x4B, and 0xFF becomes 0xBF.
  b[6] = static_cast<std::uint8_t>((b[6] & 0x0F) | 0x40);
  b[8] = static_cast<std::uint8_t>((b[8] & 0x3F) | 0x80);
  std::string out;
  out.reserve(36);
  for (std::size_t i = 0; i < b.size(); ++i) {
    // Hyphens before bytes 4, 6, 8 and 10 give groups of 8, 4, 4, 4 and 12 digits: 32 digits and 4
    // hyphens, the 36 characters reserved.
    if (i == 4 || i == 6 || i == 8 || i == 10) out += '-';
    out += hex[b[i] >> 4];
    out += hex[b[i] & 0x0F];
  }
  return out;
}

}  // namespace mode_files::commands
