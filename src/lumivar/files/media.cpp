#include "lumivar/files/media.h"

#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <deque>
#include <mutex>
#include <utility>
#include <vector>

#include "core/crypto.h"
#include "core/encoding.h"
#include "core/text_case.h"
#include "logging/logging.h"
#include "lumivar/files/detail/file_read.h"
#include "lumivar/files/detail/log_tag.h"
#include "lumivar/files/path.h"

namespace lumivar::media {
namespace {

namespace fs = std::filesystem;
using platform::desktop::SchemeRequest;
using platform::desktop::SchemeResponse;

struct MediaType {
  std::string_view extension;
  std::string_view type;
};

constexpr std::array<MediaType, 14> media_types = {{
    {"mp4", "video/mp4"},
    {"m4v", "video/mp4"},
    {"mov", "video/quicktime"},
    {"webm", "video/webm"},
    {"mkv", "video/x-matroska"},
    {"ogv", "video/ogg"},
    {"mp3", "audio/mpeg"},
    {"wav", "audio/wav"},
    {"ogg", "audio/ogg"},
    {"oga", "audio/ogg"},
    {"m4a", "audio/mp4"},
    {"aac", "audio/aac"},
    {"flac", "audio/flac"},
    {"opus", "audio/opus"},
}};

struct Token {
  std::string token;
  fs::path path;
};

struct Tokens {
  std::mutex mutex;
  std::deque<Token> queue;  // guarded by mutex; oldest first, at most token_limit
};

Tokens& tokens() {
  static Tokens instance;
  return instance;
}

// A random version-4 UUID as 32 lowercase hex digits.
Result<std::string> new_token() {
  BV_ASSIGN_OR_RETURN(std::vector<std::uint8_t> bytes, core::crypto::random_bytes(16));
  bytes[6] = static_cast<std::uint8_t>((bytes[6] & 0x0F) | 0x40);
  bytes[8] = static_cast<std::uint8_t>((bytes[8] & 0x3F) | 0x80);
  return core::encoding::hex_encode(bytes);
}

std::optional<fs::path> path_of(std::string_view token) {
  Tokens& t = tokens();
  std::lock_guard lock(t.mutex);
  for (const Token& entry : t.queue) {
    if (entry.token == token) return entry.path;
  }
  return std::nullopt;
}

// The path of a URI ("lumivar-media://localhost/<token>?q" -> "/<token>"):
// after the scheme and the authority, up to the query or fragment.
std::string_view uri_path(std::string_view uri) {
  const std::size_t colon = uri.find(':');
  std::string_view rest = colon == std::string_view::npos ? uri : uri.substr(colon + 1);
  if (rest.starts_with("//")) {
    rest.remove_prefix(2);
    const std::size_t slash = rest.find_first_of("/?#");
    rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash);
  }
  const std::size_t end = rest.find_first_of("?#");
  return end == std::string_view::npos ? rest : rest.substr(0, end);
}

bool is_header_text(std::string_view value) {
  for (const char c : value) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte != '\t' && (byte < 0x20 || byte > 0x7E)) return false;
  }
  return true;
}

// The first Range header with a usable value.
std::optional<std::string_view> range_header(const SchemeRequest& request) {
  for (const auto& [name, value] : request.headers) {
    if (core::text::equal_ignoring_ascii_case(name, "Range")) {
      if (!is_header_text(value)) return std::nullopt;
      return std::string_view(value);
    }
  }
  return std::nullopt;
}

std::string_view trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

// An unsigned decimal: an optional "+", then digits only, within 64 bits.
std::optional<std::uint64_t> parse_u64(std::string_view text) {
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    if (__builtin_mul_overflow(value, std::uint64_t{10}, &value) ||
        __builtin_add_overflow(value, static_cast<std::uint64_t>(c - '0'), &value)) {
      return std::nullopt;
    }
  }
  return value;
}

struct Span {
  std::uint64_t start;
  std::uint64_t end;  // inclusive
};

// The first range of a Range value against a file of `total` bytes; none when
// it can't be served (416).
std::optional<Span> parse_range(std::string_view value, std::uint64_t total) {
  value = trim(value);
  if (!value.starts_with("bytes=")) return std::nullopt;
  value.remove_prefix(6);
  value = trim(value.substr(0, value.find(',')));
  const std::size_t dash = value.find('-');
  if (dash == std::string_view::npos || total == 0) return std::nullopt;
  const std::string_view start_text = trim(value.substr(0, dash));
  const std::string_view end_text = trim(value.substr(dash + 1));
  Span span{};
  if (!start_text.empty()) {
    const std::optional<std::uint64_t> start = parse_u64(start_text);
    if (!start.has_value()) return std::nullopt;
    span.start = *start;
    span.end = total - 1;
    if (!end_text.empty()) {
      const std::optional<std::uint64_t> end = parse_u64(end_text);
      if (!end.has_value()) return std::nullopt;
      span.end = std::min(*end, total - 1);
    }
  } else {
    if (end_text.empty()) return std::nullopt;
    const std::optional<std::uint64_t> suffix = parse_u64(end_text);
    if (!suffix.has_value()) return std::nullopt;
    span.start = total - std::min(*suffix, total);
    span.end = total - 1;
  }
  if (span.end < span.start) return std::nullopt;
  return span;
}

SchemeResponse unsatisfiable(std::uint64_t total) {
  SchemeResponse response = status(416);
  response.headers.emplace_back("Content-Range", "bytes */" + std::to_string(total));
  return response;
}

}  // namespace

std::optional<std::string_view> media_type(const fs::path& path) {
  const std::string extension = lumivar::files::lower_extension(path);
  for (const MediaType& m : media_types) {
    if (m.extension == extension) return m.type;
  }
  return std::nullopt;
}

Result<std::string> issue_token(std::string_view input) {
  BV_ASSIGN_OR_RETURN(fs::path path, lumivar::files::resolve(input));
  struct stat metadata {};
  if (::stat(path.c_str(), &metadata) != 0 || !S_ISREG(metadata.st_mode) ||
      !media_type(path).has_value()) {
    return error("'" + lumivar::files::display(path) + "' is not a video or audio file.");
  }
  BV_ASSIGN_OR_RETURN(std::string token, new_token());
  Tokens& t = tokens();
  std::lock_guard lock(t.mutex);
  if (t.queue.size() >= token_limit) t.queue.pop_front();
  t.queue.push_back(Token{token, std::move(path)});
  return token;
}

SchemeResponse status(int code) {
  SchemeResponse response;
  response.status = code;
  return response;
}

SchemeResponse respond(const SchemeRequest& request) {
  std::string_view token = uri_path(request.uri);
  while (token.starts_with('/')) token.remove_prefix(1);
  const std::optional<fs::path> path = token.empty() ? std::nullopt : path_of(token);
  if (!path.has_value()) return status(404);

  auto fd = lumivar::files::detail::open_for_reading(*path);
  if (!fd.has_value()) return status(404);
  struct stat metadata {};
  const std::uint64_t total =
      ::fstat(fd->get(), &metadata) == 0 ? static_cast<std::uint64_t>(metadata.st_size) : 0;

  Span span{};
  if (const std::optional<std::string_view> range = range_header(request)) {
    const std::optional<Span> parsed = parse_range(*range, total);
    if (!parsed.has_value()) return unsatisfiable(total);
    span = *parsed;
  } else {
    if (total == 0) return status(200);
    span = Span{0, total - 1};
  }

  const std::uint64_t last = std::min(span.end, span.start + (max_response_bytes - 1));
  const auto count = static_cast<std::size_t>(last - span.start + 1);
  std::vector<std::uint8_t> body;
  body.reserve(count);
  if (::lseek(fd->get(), static_cast<off_t>(span.start), SEEK_SET) < 0) {
    logging::write("{} media seek failed: {}", lumivar::files::detail::log_tag,
                   lumivar::files::os_error_text(errno));
    return status(500);
  }
  if (auto read = lumivar::files::detail::read_up_to(fd->get(), count, body); !read.has_value()) {
    logging::write("{} media read failed: {}", lumivar::files::detail::log_tag,
                   lumivar::files::os_error_text(read.error()));
    return status(500);
  }

  SchemeResponse response = status(206);
  const std::string type(media_type(*path).value_or("application/octet-stream"));
  response.mime_type = type;
  response.headers = {
      {"Content-Type", type},
      {"Accept-Ranges", "bytes"},
      {"Content-Range", "bytes " + std::to_string(span.start) + "-" + std::to_string(last) + "/" +
                            std::to_string(total)},
      {"Content-Length", std::to_string(body.size())},
  };
  response.body = std::move(body);
  return response;
}

void forget_all() {
  Tokens& t = tokens();
  std::lock_guard lock(t.mutex);
  t.queue.clear();
}

platform::desktop::ListenerId forget_at_sign_out(platform::desktop::Desktop& desktop) {
  return desktop.listen("auth:logged_out", [](const platform::desktop::Event&) { forget_all(); });
}

}  // namespace lumivar::media
