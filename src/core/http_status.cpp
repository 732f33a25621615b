// The frozen table of HTTP reason phrases (declared in core/http_client.h).
#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "core/http_client.h"

namespace core::http_client {
namespace {

// One row of the table. `text` views a string literal, so what reason_phrase() returns stays valid
// for the whole run.
struct Phrase {
  int status;
  std::string_view text;
};

// The IANA HTTP status code registry (RFC 9110 and its companions), except 413
// and 422, which keep their RFC 7231 / RFC 4918 names. Codes the registry lists
// as unused (306, 418) have no phrase. Sorted by code.
constexpr std::array<Phrase, 61> phrases{{
    {100, "Continue"},
    {101, "Switching Protocols"},
    {102, "Processing"},
    {103, "Early Hints"},
    {200, "OK"},
    {201, "Created"},
    {202, "Accepted"},
    {203, "Non-Authoritative Information"},
    {204, "No Content"},
    {205, "Reset Content"},
    {206, "Partial Content"},
    {207, "Multi-Status"},
    {208, "Already Reported"},
    {226, "IM Used"},
    {300, "Multiple Choices"},
    {301, "Moved Permanently"},
    {302, "Found"},
    {303, "See Other"},
    {304, "Not Modified"},
    {305, "Use Proxy"},
    {307, "Temporary Redirect"},
    {308, "Permanent Redirect"},
    {400, "Bad Request"},
    {401, "Unauthorized"},
    {402, "Payment Required"},
    {403, "Forbidden"},
    {404, "Not Found"},
    {405, "Method Not Allowed"},
    {406, "Not Acceptable"},
    {407, "Proxy Authentication Required"},
    {408, "Request Timeout"},
    {409, "Conflict"},
    {410, "Gone"},
    {411, "Length Required"},
    {412, "Precondition Failed"},
    {413, "Payload Too Large"},
    {414, "URI Too Long"},
    {415, "Unsupported Media Type"},
    {416, "Range Not Satisfiable"},
    {417, "Expectation Failed"},
    {421, "Misdirected Request"},
    {422, "Unprocessable Entity"},
    {423, "Locked"},
    {424, "Failed Dependency"},
    {425, "Too Early"},
    {426, "Upgrade Required"},
    {428, "Precondition Required"},
    {429, "Too Many Requests"},
    {431, "Request Header Fields Too Large"},
    {451, "Unavailable For Legal Reasons"},
    {500, "Internal Server Error"},
    {501, "Not Implemented"},
    {502, "Bad Gateway"},
    {503, "Service Unavailable"},
    {504, "Gateway Timeout"},
    {505, "HTTP Version Not Supported"},
    {506, "Variant Also Negotiates"},
    {507, "Insufficient Storage"},
    {508, "Loop Detected"},
    {510, "Not Extended"},
    {511, "Network Authentication Required"},
}};

// Compares each row with the one before it. Equal codes fail as well as descending ones, so a
// second 404 row is caught like a 403 placed after 404. Being constexpr, it can run inside the
// static_assert below.
constexpr bool sorted_by_code() {
  for (std::size_t i = 1; i < phrases.size(); ++i) {
    if (phrases[i - 1].status >= phrases[i].status) return false;
  }
  return true;
}
// reason_phrase() stops early on the strength of this order, so a misplaced row breaks the build
// instead of becoming unreachable. It also catches an array size raised without adding a row: the
// spare last element has status 0, which is below 511.
static_assert(sorted_by_code(), "the phrase table is sorted by code, each code once");

}  // namespace

// Scans from the lowest code. 404 returns at its own row; 418 gives up at 421, the first larger
// code; 599 passes 511 and runs off the end. Negative numbers and 0 stop at the first row, 100.
std::optional<std::string_view> reason_phrase(int status) {
  for (const Phrase& p : phrases) {
    if (p.status == status) return p.text;
    if (p.status > status) break;
  }
  return std::nullopt;
}

// Accepts any int without a range check: 0 becomes "0 <unknown status code>". The returned string
// owns its characters, unlike the view from reason_phrase().
std::string status_text(int status) {
  std::string text = std::to_string(status);
  text += ' ';
  const std::optional<std::string_view> phrase = reason_phrase(status);
  text += phrase.has_value() ? *phrase : std::string_view("<unknown status code>");
  return text;
}

}  // namespace core::http_client
