/*
 * Turns a checked audio or video path into a random token, and later turns a request naming that
 * token back into an open file and a byte span. Both ways of serving take the same path: open_for
 * finds the token's path, opens it and checks the open file, then span_for works out the bytes
 * wanted. respond() reads those bytes into one capped response, while stream() hands over the
 * descriptor for its caller to read. The token queue is the one state shared between requests, and
 * its lock is released before any file is opened.
 */
#include "lumivar/files/media.h"

#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>
#include <utility>
#include <variant>
#include <vector>

#include "core/crypto.h"
#include "core/encoding.h"
#include "core/text_case.h"
#include "logging/logging.h"
#include "lumivar/files/detail/file_read.h"
#include "lumivar/files/detail/log_tag.h"
#include "lumivar/files/detail/media_signature.h"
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

// Extensions are lower case without a dot, because media_type() compares them exactly with a
// lowered extension. The array size must equal the number of rows: a spare row would hold an empty
// extension and match files that have none. The views point to static text, so a type outlives the
// request that found it.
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

// Built at the first call, which the language makes thread-safe, so no start-up order matters.
Tokens& tokens() {
  static Tokens instance;
  return instance;
}

// A random version-4 UUID as 32 lowercase hex digits.
Result<std::string> new_token() {
  BV_ASSIGN_OR_RETURN(std::vector<std::uint8_t> bytes, core::crypto::random_bytes(16));
  // The high four bits of byte 6 become the version, 4: 0xAB turns into 0x4B. The top two bits of
  // byte 8 become the variant, binary 10: 0xFF turns into 0xBF. The other 122 bits stay random.
  bytes[6] = static_cast<std::uint8_t>((bytes[6] & 0x0F) | 0x40);
  bytes[8] = static_cast<std::uint8_t>((bytes[8] & 0x3F) | 0x80);
  return core::encoding::hex_encode(bytes);
}

// Returns a copy of the path, since another thread may push the entry out as soon as the lock is
// released.
std::optional<fs::path> path_of(std::string_view token) {
  Tokens& t = tokens();
  std::lock_guard lock(t.mutex);
  for (const Token& entry : t.queue) {
    if (entry.token == token) return entry.path;
  }
  return std::nullopt;
}

// The path of a URI of the scheme on its one host
// ("lumivar-media://localhost/<token>?q" -> "/<token>"), up to the query or
// fragment; none for another scheme or host (a page elsewhere naming a token
// gets nothing).
std::optional<std::string_view> uri_path(std::string_view uri) {
  constexpr std::string_view prefix = "lumivar-media://localhost";
  if (!uri.starts_with(prefix)) return std::nullopt;
  std::string_view rest = uri.substr(prefix.size());
  if (!rest.empty() && rest.front() != '/' && rest.front() != '?' && rest.front() != '#') {
    return std::nullopt;  // a longer host name or a port
  }
  const std::size_t end = rest.find_first_of("?#");
  return end == std::string_view::npos ? rest : rest.substr(0, end);
}

// What the opened file is, checked as it is served: the path may have been
// replaced since the token was issued (by a link to a private file, a folder,
// a pipe, a document), so its type is read from the file itself. None when it
// is no regular audio or video file.
std::optional<std::string_view> served_type(int fd) {
  struct stat metadata {};
  if (::fstat(fd, &metadata) != 0 || !S_ISREG(metadata.st_mode)) return std::nullopt;
  std::error_code failed;
  // The link names the file this descriptor really holds, with symbolic links already followed, so
  // the extension tested is that of the target and not of the path stored with the token.
  const fs::path opened = fs::read_symlink("/proc/self/fd/" + std::to_string(fd), failed);
  if (failed) return std::nullopt;
  const std::optional<std::string_view> type = media_type(opened);
  // An empty file has no leading bytes to test, so its name alone decides.
  if (!type.has_value() || metadata.st_size == 0) return type;
  std::array<std::uint8_t, lumivar::files::detail::media_signature_bytes> head{};
  // pread leaves the descriptor's offset where it was. A file shorter than the buffer is judged by
  // the bytes it has, so the signature test gets the count read and not the buffer's size.
  const ssize_t got = ::pread(fd, head.data(), head.size(), 0);
  if (got <= 0 ||
      !lumivar::files::detail::is_media_signature({head.data(), static_cast<std::size_t>(got)})) {
    return std::nullopt;
  }
  return type;
}

// Accepts tabs and printable ASCII (0x20 to 0x7E); control bytes and UTF-8 letters make the value
// unusable.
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
      // The search ends at the first Range header. If its value is unusable the request counts as
      // having no range, and later Range headers are not looked at.
      if (!is_header_text(value)) return std::nullopt;
      return std::string_view(value);
    }
  }
  return std::nullopt;
}

// Strips spaces and tabs only, and returns a view into the same text, which must outlive it.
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
    // Either builtin reports overflow instead of wrapping. For 18446744073709551616 the last step
    // adds 6 to 18446744073709551610, passes the 64-bit limit and yields none.
    if (__builtin_mul_overflow(value, std::uint64_t{10}, &value) ||
        __builtin_add_overflow(value, static_cast<std::uint64_t>(c - '0'), &value)) {
      return std::nullopt;
    }
  }
  return value;
}

// Both ends count, so the length is end - start + 1 and an empty span can't be expressed.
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
  // Keeps what precedes the first comma: "bytes=0-99,200-299" is served as 0-99. Without a comma,
  // find gives npos and substr keeps everything.
  value = trim(value.substr(0, value.find(',')));
  const std::size_t dash = value.find('-');
  // An empty file must stop here, because total - 1 below would wrap around to the largest 64-bit
  // number.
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
      // An end past the file is cut to the last byte: "bytes=50-999" of 100 bytes gives 50-99.
      span.end = std::min(*end, total - 1);
    }
  } else {
    if (end_text.empty()) return std::nullopt;
    const std::optional<std::uint64_t> suffix = parse_u64(end_text);
    if (!suffix.has_value()) return std::nullopt;
    // "-N" asks for the last N bytes. Of 100 bytes, "-30" gives 70-99, and "-500" is cut to the
    // whole file, 0-99, rather than going below zero.
    span.start = total - std::min(*suffix, total);
    span.end = total - 1;
  }
  // Catches a reversed range such as "9-5", a start past the end ("200-" of 100 bytes gives
  // 200-99) and "-0" (100-99). Each caller can then subtract start from end without wrapping.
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
  // Only the name and the kind of file are checked here. The content is tested by served_type() at
  // each request, as it may change in between.
  if (::stat(path.c_str(), &metadata) != 0 || !S_ISREG(metadata.st_mode) ||
      !media_type(path).has_value()) {
    return error("'" + lumivar::files::display(path) + "' is not a video or audio file.");
  }
  BV_ASSIGN_OR_RETURN(std::string token, new_token());
  Tokens& t = tokens();
  std::lock_guard lock(t.mutex);
  // Making room before adding keeps the queue within token_limit. The same file asked for twice
  // takes two places, and each token works by itself.
  if (t.queue.size() >= token_limit) t.queue.pop_front();
  t.queue.push_back(Token{token, std::move(path)});
  return token;
}

SchemeResponse status(int code) {
  SchemeResponse response;
  response.status = code;
  return response;
}

namespace {

// The file of a request's token, opened and checked, or the response that
// refuses the request.
struct Opened {
  core::UniqueFd fd;
  std::uint64_t total = 0;
  std::string_view type;
};

std::variant<Opened, SchemeResponse> open_for(const SchemeRequest& request) {
  const std::optional<std::string_view> uri_token = uri_path(request.uri);
  if (!uri_token.has_value()) return status(404);
  // A view into request.uri, so the request must outlive the lookup. Leading slashes are dropped,
  // and a URI with nothing after them is refused without a search.
  std::string_view token = *uri_token;
  while (token.starts_with('/')) token.remove_prefix(1);
  const std::optional<fs::path> path = token.empty() ? std::nullopt : path_of(token);
  if (!path.has_value()) return status(404);

  auto fd = lumivar::files::detail::open_for_reading(*path);
  if (!fd.has_value()) return status(404);
  const std::optional<std::string_view> type = served_type(fd->get());
  if (!type.has_value()) {
    logging::write("{} media refused: the file of a token is no longer audio or video",
                   lumivar::files::detail::log_tag);
    return status(404);
  }
  struct stat metadata {};
  // The size is taken from the open descriptor, so it belongs to the file that was checked even if
  // the path is replaced meanwhile. A failed fstat counts as an empty file.
  const std::uint64_t total =
      ::fstat(fd->get(), &metadata) == 0 ? static_cast<std::uint64_t>(metadata.st_size) : 0;
  return Opened{std::move(*fd), total, *type};
}

// The requested span of the file (the whole file without a Range header), or
// the response that refuses the request; none for an empty file without one.
std::variant<Span, SchemeResponse, std::monostate> span_for(const SchemeRequest& request,
                                                            std::uint64_t total) {
  // Looked at before the empty-file case: with a Range header an empty file gets 416, without one
  // it gets the monostate that callers answer as an empty success.
  if (const std::optional<std::string_view> range = range_header(request)) {
    const std::optional<Span> parsed = parse_range(*range, total);
    if (!parsed.has_value()) return unsatisfiable(total);
    return *parsed;
  }
  if (total == 0) return std::monostate{};
  return Span{0, total - 1};
}

std::string content_range(std::uint64_t first, std::uint64_t last, std::uint64_t total) {
  return "bytes " + std::to_string(first) + "-" + std::to_string(last) + "/" +
         std::to_string(total);
}

}  // namespace

// Moves the descriptor's own offset, so two reads of one descriptor must not overlap. `count` is
// reserved up front; callers here keep it within max_response_bytes.
Result<std::vector<std::uint8_t>> read_span(int fd, std::uint64_t offset, std::size_t count) {
  std::vector<std::uint8_t> body;
  body.reserve(count);
  if (::lseek(fd, static_cast<off_t>(offset), SEEK_SET) < 0) {
    return error(lumivar::files::os_error_text(errno));
  }
  if (auto read = lumivar::files::detail::read_up_to(fd, count, body); !read.has_value()) {
    return error(lumivar::files::os_error_text(read.error()));
  }
  return body;
}

SchemeResponse respond(const SchemeRequest& request) {
  auto opened = open_for(request);
  if (auto* refused = std::get_if<SchemeResponse>(&opened)) return std::move(*refused);
  Opened& file = std::get<Opened>(opened);
  auto wanted = span_for(request, file.total);
  if (std::holds_alternative<std::monostate>(wanted)) return status(200);
  if (auto* refused = std::get_if<SchemeResponse>(&wanted)) return std::move(*refused);
  const Span span = std::get<Span>(wanted);

  // Caps the answer at 4 MiB: for a whole file of 10485760 bytes, last is 4194303, and
  // Content-Range tells the client where to go on. The -1 is there because `last` is inclusive.
  // Adding can't overflow, as start lies below a file size.
  const std::uint64_t last = std::min(span.end, span.start + (max_response_bytes - 1));
  Result<std::vector<std::uint8_t>> body =
      read_span(file.fd.get(), span.start, static_cast<std::size_t>(last - span.start + 1));
  if (!body.has_value()) {
    logging::write("{} media read failed: {}", lumivar::files::detail::log_tag, body.error());
    return status(500);
  }

  SchemeResponse response = status(206);
  response.mime_type = std::string(file.type);
  response.headers = {
      {"Content-Type", std::string(file.type)},
      {"Accept-Ranges", "bytes"},
      {"Content-Range", content_range(span.start, last, file.total)},
      {"Content-Length", std::to_string(body->size())},
  };
  response.body = std::move(*body);
  return response;
}

Stream stream(const SchemeRequest& request) {
  auto opened = open_for(request);
  if (auto* refused = std::get_if<SchemeResponse>(&opened)) return Stream{std::move(*refused)};
  Opened& file = std::get<Opened>(opened);
  auto wanted = span_for(request, file.total);
  // From here `file` stays null unless a span is found, which tells the caller to send only the
  // head's own body.
  Stream out;
  out.head.mime_type = std::string(file.type);
  if (std::holds_alternative<std::monostate>(wanted)) {
    out.head.headers = {{"Content-Type", std::string(file.type)},
                        {"Accept-Ranges", "bytes"},
                        {"Content-Length", "0"}};
    return out;
  }
  if (auto* refused = std::get_if<SchemeResponse>(&wanted)) return Stream{std::move(*refused)};
  const Span span = std::get<Span>(wanted);
  // Asks the same question as span_for(), so an unusable Range value gives both the whole span and
  // 200, never a 206 for it.
  const bool ranged = range_header(request).has_value();
  out.head.status = ranged ? 206 : 200;
  out.head.headers = {{"Content-Type", std::string(file.type)}, {"Accept-Ranges", "bytes"}};
  if (ranged)
    out.head.headers.emplace_back("Content-Range", content_range(span.start, span.end, file.total));
  out.head.headers.emplace_back("Content-Length", std::to_string(span.end - span.start + 1));
  // Shared ownership lets each later read hold the descriptor open by itself.
  out.file = std::make_shared<core::UniqueFd>(std::move(file.fd));
  out.start = span.start;
  out.length = span.end - span.start + 1;
  return out;
}

// Stops new lookups only: a request that has its path or its descriptor already runs to its end.
void forget_all() {
  Tokens& t = tokens();
  std::lock_guard lock(t.mutex);
  t.queue.clear();
}

platform::desktop::ListenerId forget_at_sign_out(platform::desktop::Desktop& desktop) {
  return desktop.listen("auth:logged_out", [](const platform::desktop::Event&) { forget_all(); });
}

}  // namespace lumivar::media
