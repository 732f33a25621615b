/*
 * A cell value becomes one line of text: a visitor picks the form by the value's type, then
 * cell_text() replaces line breaks and cuts long text. Plain numbers, durations and dates that
 * have no calendar form all go through number_text(), which writes finite values without an
 * exponent.
 */
#include <charconv>
#include <cmath>
#include <cstdio>
#include <string_view>
#include <type_traits>

#include "core/utf8.h"
#include "meeting_pi/documents/spreadsheet.h"
#include "xlsx/dates.h"

namespace meeting_pi::documents {
namespace {

std::string two(int value) {
  char out[8];
  std::snprintf(out, sizeof out, "%02d", value);
  return out;
}

std::string date_text(const xlsx::DateTime& value, bool date1904) {
  if (value.is_duration) return number_text(value.serial);
  const std::optional<xlsx::CivilDateTime> civil = xlsx::to_civil(value.serial, date1904);
  if (!civil) return number_text(value.serial);
  const std::string time = two(civil->hour) + ":" + two(civil->minute);
  // A serial below 1 has no day part, so only the time is shown: 0.5 gives "12:00".
  if (value.serial < 1) return time;
  char date[32];
  std::snprintf(date, sizeof date, "%04d-%02d-%02d", civil->year, civil->month, civil->day);
  // Seconds count in this test but are not printed: exact midnight gives the date alone, while 30
  // seconds later gives the date followed by "00:00".
  if (civil->hour == 0 && civil->minute == 0 && civil->second == 0) return date;
  return std::string(date) + " " + time;
}

std::string_view error_name(xlsx::ErrorKind kind) {
  switch (kind) {
    case xlsx::ErrorKind::div0:
      return "#Div0";
    case xlsx::ErrorKind::na:
      return "#NA";
    case xlsx::ErrorKind::name:
      return "#Name";
    case xlsx::ErrorKind::null:
      return "#Null";
    case xlsx::ErrorKind::num:
      return "#Num";
    case xlsx::ErrorKind::ref:
      return "#Ref";
    case xlsx::ErrorKind::value:
      return "#Value";
    case xlsx::ErrorKind::getting_data:
      return "#GettingData";
  }
  // Reached only by a value outside the listed enumerators.
  return "#Value";
}

std::string raw_text(const xlsx::Value& value, bool date1904) {
  return std::visit(
      [date1904](const auto& v) -> std::string {
        using T = std::decay_t<decltype(v)>;
        // The final else takes whatever type is left and passes it to error_name(), so a new
        // alternative of the value needs a branch of its own before it.
        if constexpr (std::is_same_v<T, std::monostate>)
          return {};
        else if constexpr (std::is_same_v<T, double>)
          return number_text(v);
        else if constexpr (std::is_same_v<T, std::string>) {
          return std::string(core::utf8::trim_white_space(v));
        } else if constexpr (std::is_same_v<T, bool>)
          return v ? "TRUE" : "FALSE";
        else if constexpr (std::is_same_v<T, xlsx::DateTime>)
          return date_text(v, date1904);
        else if constexpr (std::is_same_v<T, xlsx::IsoDateTime>)
          return v.text;
        else if constexpr (std::is_same_v<T, xlsx::IsoDuration>)
          return v.text;
        else
          return std::string(error_name(v));
      },
      value);
}

}  // namespace

std::string number_text(double value) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
  // Whole numbers lose their decimal part, so 42.0 gives "42" and negative zero gives "0". The
  // bound keeps the cast well inside the range of long long, where a larger double could overflow.
  if (std::fabs(value) < 1e15 && std::trunc(value) == value) {
    return std::to_string(static_cast<long long>(value));
  }
  // The shortest digits that read back (scientific form), written out in
  // positional notation: zeros fill up to the decimal point.
  char buffer[64];
  const auto [end, ec] =
      std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
  if (ec != std::errc()) return "NaN";
  const std::string_view sci(buffer, static_cast<std::size_t>(end - buffer));
  const std::size_t e = sci.find('e');
  std::string digits;
  // The sign and the point are left out here; the sign is put back from the value itself.
  for (const char c : sci.substr(0, e)) {
    if (c >= '0' && c <= '9') digits += c;
  }
  int exponent = 0;
  // from_chars() does not accept a leading plus, so it is stepped over; a minus is left for it to
  // read.
  std::from_chars(sci.data() + e + 1 + (sci[e + 1] == '+' ? 1 : 0), sci.data() + sci.size(),
                  exponent);
  // digits d0 d1 d2 ... stand for d0.d1d2... x 10^exponent.
  std::string out = value < 0 ? "-" : "";
  const int point = exponent + 1;  // digits before the decimal point
  const int count = static_cast<int>(digits.size());
  // 0.00125 is "1.25e-03": digits 125, point -2, so two zeros follow "0." and the result is
  // "0.00125". 1e21 has one digit and point 22, so 21 zeros are appended. 12.5 has digits 125 and
  // point 2, which splits them into "12" and "5".
  if (point <= 0) {
    out += "0." + std::string(static_cast<std::size_t>(-point), '0') + digits;
  } else if (point >= count) {
    out += digits + std::string(static_cast<std::size_t>(point - count), '0');
  } else {
    out += digits.substr(0, static_cast<std::size_t>(point)) + "." +
           digits.substr(static_cast<std::size_t>(point));
  }
  return out;
}

std::string cell_text(const xlsx::Value& value, bool date1904) {
  std::string text = raw_text(value, date1904);
  for (char& c : text) {
    // Each byte is replaced by itself, so a CR LF pair leaves two spaces.
    if (c == '\n' || c == '\r') c = ' ';
  }
  // The limit counts characters, not bytes, and the ellipsis comes on top of it.
  if (core::utf8::char_count(text) > cell_char_limit) {
    text = std::string(core::utf8::first_chars(text, cell_char_limit)) + "\u2026";
  }
  return text;
}

}  // namespace meeting_pi::documents
