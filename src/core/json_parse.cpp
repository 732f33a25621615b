// The strict parser: builds the nlohmann tree directly from the text in one pass,
// records repeated keys, and reports syntax errors in the wording and with the
// line/column convention peers use. Positions count bytes; the column is the
// number of bytes consumed on the current line when the error was found, or that
// number plus one when the parser was looking at the next byte ("peek"), so a
// newline that ends a string reports column 0 of the following line.
#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <string_view>
#include <system_error>

#include "core/detail/json_document.h"
#include "core/detail/json_text.h"
#include "core/json.h"
#include "core/utf8.h"

namespace core::json {
namespace {

using nlohmann::json;

// Reasons a parse can stop. The parser keeps one of these plus a byte index, and message() turns
// it into text once run() gives up, so no error string is built while parsing.
enum class Syntax {
  eof_list,
  eof_object,
  eof_string,
  eof_value,
  expected_colon,
  expected_list_comma_or_end,
  expected_object_comma_or_end,
  expected_ident,
  expected_value,
  invalid_escape,
  invalid_number,
  number_out_of_range,
  invalid_unicode_code_point,
  control_character,
  key_must_be_a_string,
  lone_leading_surrogate,
  lone_trailing_surrogate,
  trailing_comma,
  trailing_characters,
  unexpected_end_of_hex_escape,
  recursion_limit,
};

// The switch has no default label, so a compiler can warn about an enumerator left without a text.
// The return after it covers values outside the enumeration.
std::string_view message(Syntax s) {
  switch (s) {
    case Syntax::eof_list:
      return "EOF while parsing a list";
    case Syntax::eof_object:
      return "EOF while parsing an object";
    case Syntax::eof_string:
      return "EOF while parsing a string";
    case Syntax::eof_value:
      return "EOF while parsing a value";
    case Syntax::expected_colon:
      return "expected `:`";
    case Syntax::expected_list_comma_or_end:
      return "expected `,` or `]`";
    case Syntax::expected_object_comma_or_end:
      return "expected `,` or `}`";
    case Syntax::expected_ident:
      return "expected ident";
    case Syntax::expected_value:
      return "expected value";
    case Syntax::invalid_escape:
      return "invalid escape";
    case Syntax::invalid_number:
      return "invalid number";
    case Syntax::number_out_of_range:
      return "number out of range";
    case Syntax::invalid_unicode_code_point:
      return "invalid unicode code point";
    case Syntax::control_character:
      return "control character (\\u0000-\\u001F) found while parsing a string";
    case Syntax::key_must_be_a_string:
      return "key must be a string";
    case Syntax::lone_leading_surrogate:
      return "lone leading surrogate in hex escape";
    case Syntax::lone_trailing_surrogate:
      return "lone trailing surrogate in hex escape";
    case Syntax::trailing_comma:
      return "trailing comma";
    case Syntax::trailing_characters:
      return "trailing characters";
    case Syntax::unexpected_end_of_hex_escape:
      return "unexpected end of hex escape";
    case Syntax::recursion_limit:
      return "recursion limit exceeded";
  }
  return "invalid JSON";
}

// Peers refuse the 128th level of nesting; the limit also bounds our recursion.
constexpr int max_depth = 128;

// Bytes a string can hold as they are: not '"', '\\', a control character or the
// start of a multi-byte sequence (which is checked on its own).
constexpr std::array<bool, 256> plain_string_bytes = [] {
  // Starts out all false, so control characters and bytes from 0x80 up stay false and stop the
  // fast loop in string().
  std::array<bool, 256> table{};
  // The range ends at 0x7f inclusive, so DEL counts as a plain byte.
  for (std::size_t b = 0x20; b < 0x80; ++b) table[b] = b != '"' && b != '\\';
  return table;
}();

// Gives -1 for a byte that is no hex digit, so the sign has to be tested before the value is used.
// 'b' gives 98 - 97 + 10 = 11.
constexpr int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

constexpr bool is_digit(char c) { return c >= '0' && c <= '9'; }

// For a number that does not fit a double: whether it is too large (refused) rather
// than too small (read as zero). Estimates the decimal exponent of its first
// significant digit.
bool is_too_large(std::string_view number) {
  // number() has already checked the grammar, so the text is not empty and front() is valid.
  std::size_t i = number.front() == '-' ? 1 : 0;
  long long integer_digits = 0;
  long long leading_fraction_zeros = 0;
  bool significant = false;
  for (; i < number.size() && is_digit(number[i]); ++i) {
    if (significant || number[i] != '0') {
      significant = true;
      ++integer_digits;
    }
  }
  if (i < number.size() && number[i] == '.') {
    for (++i; i < number.size() && is_digit(number[i]); ++i) {
      // Later fraction digits do not move the first significant one, but the loop still has to
      // step over them to reach the exponent.
      if (significant) continue;
      if (number[i] == '0') {
        ++leading_fraction_zeros;
      } else {
        significant = true;
      }
    }
  }
  long long exponent = 0;
  if (i < number.size() && (number[i] == 'e' || number[i] == 'E')) {
    ++i;
    bool negative = false;
    // Needs no bounds check because number() lets an 'e' through only when a digit follows it,
    // after an optional sign.
    if (number[i] == '+' || number[i] == '-') negative = number[i++] == '-';
    for (; i < number.size(); ++i) {
      // The cap keeps the next multiplication far inside long long however many exponent digits
      // there are. The sign is applied afterwards, so the cap works for both directions.
      exponent = std::min(exponent * 10 + (number[i] - '0'), 1'000'000'000LL);
    }
    if (negative) exponent = -exponent;
  }
  // "123" gives 3, "0.5" gives 0 and "0.00012" gives -3.
  const long long magnitude = integer_digits > 0 ? integer_digits : -leading_fraction_zeros;
  // The sign is enough, since the caller asks only about numbers outside the range of a double,
  // which lie far from 1. "0.001e400" gives -2 + 400 and is too large; "1e-400" gives 1 - 400 and
  // is too small.
  return magnitude + exponent > 0;
}

// Recursive descent over text it does not own, which has to outlive it. `p_` moves forward only.
// Each parsing method returns false on failure and its callers return at once, so the first
// failure recorded is the one reported. An instance is good for one run, because neither the
// position nor the depth is reset.
class Parser {
 public:
  Parser(std::string_view text, detail::Duplicates& duplicates)
      : begin_(text.data()),
        p_(text.data()),
        end_(text.data() + text.size()),
        duplicates_(duplicates) {}

  // `root` has to be null on entry, as the literal null leaves it untouched. After a failure it
  // may hold part of a tree. For "1 2" the value ends at index 1, the space is skipped and the
  // peeked '2' is reported as trailing characters at column 3.
  Status run(json& root) {
    if (!value(root)) return error(failure_text());
    skip_whitespace();
    if (p_ != end_) {
      fail_peek(Syntax::trailing_characters);
      return error(failure_text());
    }
    return {};
  }

 private:
  std::size_t index() const { return static_cast<std::size_t>(p_ - begin_); }

  // A failure found at the last byte consumed.
  bool fail(Syntax s) {
    // The constant false result lets callers record the failure and leave in one return statement.
    failure_ = s;
    failure_index_ = index();
    return false;
  }
  // A failure found at the byte being looked at.
  bool fail_peek(Syntax s) {
    failure_ = s;
    // At the end of the text there is no next byte to count, so "[1" reports column 2, not 3.
    failure_index_ = p_ == end_ ? index() : index() + 1;
    return false;
  }

  std::string failure_text() const {
    std::size_t line = 1;
    std::size_t line_start = 0;
    for (std::size_t i = 0; i < failure_index_; ++i) {
      if (begin_[i] == '\n') {
        ++line;
        line_start = i + 1;
      }
    }
    std::string text(message(failure_));
    text += " at line ";
    text += std::to_string(line);
    text += " column ";
    text += std::to_string(failure_index_ - line_start);
    return text;
  }

  // May stop at `end_`, so callers have to test for the end before they read `*p_`.
  void skip_whitespace() {
    while (p_ != end_ && (*p_ == ' ' || *p_ == '\n' || *p_ == '\t' || *p_ == '\r')) ++p_;
  }

  // Picks the parser from the first byte. `out` has to be a null node, and on failure it may be
  // left partly filled.
  bool value(json& out) {
    skip_whitespace();
    if (p_ == end_) return fail_peek(Syntax::eof_value);
    switch (*p_) {
      case 'n':
        ++p_;
        return ident("ull");  // `out` is null already
      case 't':
        ++p_;
        if (!ident("rue")) return false;
        out = true;
        return true;
      case 'f':
        ++p_;
        if (!ident("alse")) return false;
        out = false;
        return true;
      case '-':
        ++p_;
        return number(out, false);
      case '0':
      case '1':
      case '2':
      case '3':
      case '4':
      case '5':
      case '6':
      case '7':
      case '8':
      case '9':
        return number(out, true);
      case '"':
        ++p_;
        // Assigning the type puts an empty string in the node, and the text is decoded straight
        // into it without a temporary.
        out = json::value_t::string;
        return string(*out.get_ptr<json::string_t*>());
      case '[':
        // The bracket is left unconsumed here, and likewise for objects, so that a depth failure
        // found by peeking points at the bracket itself.
        return array(out);
      case '{':
        return object(out);
      default:
        return fail_peek(Syntax::expected_value);
    }
  }

  // The first letter is already consumed. The mismatching byte is consumed too, so "nulx" fails at
  // column 4. What follows the word is not looked at: "nullx" passes here and fails in the caller
  // at the 'x'.
  bool ident(std::string_view rest) {
    for (const char c : rest) {
      if (p_ == end_) return fail(Syntax::eof_value);
      if (*p_++ != c) return fail(Syntax::expected_ident);
    }
    return true;
  }

  // `p_` is on the first digit; a '-' before it has been consumed.
  bool number(json& out, bool positive) {
    // Steps back over the '-' so that std::from_chars sees the sign.
    const char* const start = positive ? p_ : p_ - 1;
    // Reached only by a '-' that ends the text; otherwise the caller has seen a digit here.
    if (p_ == end_) return fail(Syntax::eof_value);
    const char first = *p_++;
    std::uint64_t significand = 0;
    bool is_float = false;
    if (first == '0') {
      // A leading zero stands alone before a fraction or exponent: "01" fails at column 2, while
      // "0.5" goes on.
      if (p_ != end_ && is_digit(*p_)) return fail_peek(Syntax::invalid_number);
    } else if (first >= '1' && first <= '9') {
      significand = static_cast<std::uint64_t>(first - '0');
      constexpr std::uint64_t max = std::numeric_limits<std::uint64_t>::max();
      for (; p_ != end_ && is_digit(*p_); ++p_) {
        const auto digit = static_cast<std::uint64_t>(*p_ - '0');
        // Tests for overflow before multiplying. The largest value is 18446744073709551615: after
        // 1844674407370955161 a 5 still fits, as (max - 5) / 10 is that same number, but for a 6
        // the quotient is one less. Once the flag is set, the remaining digits are just stepped
        // over.
        if (is_float || significand > (max - digit) / 10) {
          is_float = true;  // too large for 64 bits: read as a floating point number
        } else {
          significand = significand * 10 + digit;
        }
      }
    } else {
      return fail(Syntax::invalid_number);
    }
    if (p_ != end_ && *p_ == '.') {
      ++p_;
      const char* const digits = p_;
      while (p_ != end_ && is_digit(*p_)) ++p_;
      // At least one digit has to follow the point: "1." ends too early, and "1.x" is an invalid
      // number.
      if (p_ == digits) return fail_peek(p_ == end_ ? Syntax::eof_value : Syntax::invalid_number);
      is_float = true;
    }
    if (p_ != end_ && (*p_ == 'e' || *p_ == 'E')) {
      ++p_;
      if (p_ != end_ && (*p_ == '+' || *p_ == '-')) ++p_;
      if (p_ == end_) return fail(Syntax::eof_value);
      // The byte is consumed before it is judged, so "1ex" reports column 3.
      if (!is_digit(*p_++)) return fail(Syntax::invalid_number);
      while (p_ != end_ && is_digit(*p_)) ++p_;
      is_float = true;
    }
    if (!is_float) {
      if (positive) {
        // Non-negative integers are stored as unsigned and negative ones as signed, so 5 and -5
        // get different node types.
        out = static_cast<json::number_unsigned_t>(significand);
        return true;
      }
      // The magnitude of the lowest 64-bit signed integer. For -5 the complement below is 2^64 -
      // 5, which converts to -5.
      constexpr std::uint64_t min_magnitude = std::uint64_t{1} << 63;
      if (significand != 0 && significand <= min_magnitude) {
        // Two's complement of the magnitude: also right for -2^63, which has no
        // positive counterpart.
        out = static_cast<json::number_integer_t>(~significand + 1);
        return true;
      }
      // -0 and integers below -2^63 are floating point numbers, as peers read them.
    }
    double d = 0;
    // The grammar is already checked, so a range error is the one failure left to handle. In that
    // case from_chars does not change `d`, so it is set by hand.
    const auto parsed = std::from_chars(start, p_, d);
    if (parsed.ec == std::errc::result_out_of_range) {
      if (is_too_large(std::string_view(start, static_cast<std::size_t>(p_ - start)))) {
        return fail(Syntax::number_out_of_range);
      }
      // Keeps the sign of a number too small to represent: "-1e-400" becomes -0.0.
      d = positive ? 0.0 : -0.0;
    }
    out = d;
    return true;
  }

  // `p_` is past the opening quote. Appends the decoded text to `out`.
  bool string(std::string& out) {
    bool invalid_utf8 = false;
    // Start of the bytes not yet copied. They are appended in one piece when a quote or a
    // backslash ends the stretch, rather than one at a time.
    const char* run = p_;
    for (;;) {
      while (p_ != end_ && plain_string_bytes[static_cast<unsigned char>(*p_)]) ++p_;
      if (p_ == end_) return fail(Syntax::eof_string);
      const auto c = static_cast<unsigned char>(*p_);
      if (c == '"') {
        out.append(run, p_);
        ++p_;
        // Checked once the string is complete, so that other faults in it come first.
        if (invalid_utf8) return fail(Syntax::invalid_unicode_code_point);
        return true;
      }
      if (c == '\\') {
        out.append(run, p_);
        ++p_;
        if (!escape(out)) return false;
        // The escape has appended its own character, so the next stretch starts behind it. For
        // `a\nb` the pieces are "a", a newline and "b".
        run = p_;
        continue;
      }
      if (c < 0x20) {
        // Consumed before failing, so that the reported position includes the byte itself.
        ++p_;
        return fail(Syntax::control_character);
      }
      std::size_t skip = 0;
      const std::size_t length =
          utf8::sequence_length(reinterpret_cast<const unsigned char*>(p_),
                                reinterpret_cast<const unsigned char*>(end_), &skip);
      if (length == 0) {
        // A zero length marks a malformed sequence. Scanning goes on behind it, which relies on
        // `skip` being above zero, or the loop would stay on the same byte.
        invalid_utf8 = true;
        p_ += skip;
      } else {
        p_ += length;
      }
    }
  }

  // `p_` is past the backslash.
  bool escape(std::string& out) {
    if (p_ == end_) return fail(Syntax::eof_string);
    // The letter is consumed before the switch, so `"\x` reports an invalid escape at column 3.
    switch (*p_++) {
      case '"':
        out += '"';
        return true;
      case '\\':
        out += '\\';
        return true;
      case '/':
        out += '/';
        return true;
      case 'b':
        out += '\b';
        return true;
      case 'f':
        out += '\f';
        return true;
      case 'n':
        out += '\n';
        return true;
      case 'r':
        out += '\r';
        return true;
      case 't':
        out += '\t';
        return true;
      case 'u':
        return unicode_escape(out);
      default:
        return fail(Syntax::invalid_escape);
    }
  }

  bool hex4(std::uint32_t& out) {
    if (end_ - p_ < 4) {
      p_ = end_;
      return fail(Syntax::eof_string);
    }
    std::uint32_t n = 0;
    bool ok = true;
    for (int i = 0; i < 4; ++i) {
      const int digit = hex_digit(*p_++);
      ok = ok && digit >= 0;
      // The mask turns -1 into 15 so that the shift and or stay well defined; `n` is then dropped
      // because `ok` is false.
      n = (n << 4) | static_cast<std::uint32_t>(digit & 0xf);
    }
    if (!ok) return fail(Syntax::invalid_escape);
    out = n;
    return true;
  }

  // `p_` is past "\u". A leading surrogate must be followed by "\u" and a trailing one.
  bool unicode_escape(std::string& out) {
    std::uint32_t n = 0;
    if (!hex4(n)) return false;
    if (n >= 0xdc00 && n <= 0xdfff) return fail(Syntax::lone_trailing_surrogate);
    if (n < 0xd800 || n > 0xdbff) {
      utf8::append_code_point(out, n);
      return true;
    }
    for (const char expected : {'\\', 'u'}) {
      if (p_ == end_) return fail(Syntax::eof_string);
      if (*p_++ != expected) return fail(Syntax::unexpected_end_of_hex_escape);
    }
    std::uint32_t n2 = 0;
    if (!hex4(n2)) return false;
    if (n2 < 0xdc00 || n2 > 0xdfff) return fail(Syntax::lone_leading_surrogate);
    utf8::append_code_point(out, (((n - 0xd800) << 10) | (n2 - 0xdc00)) + 0x10000);
    return true;
  }

  bool array(json& out) {
    // The counter is shared with object(), so mixed nesting counts together. It starts at 128, the
    // 127th open container leaves 1 and the next one reaches 0.
    if (--remaining_depth_ == 0) return fail_peek(Syntax::recursion_limit);
    ++p_;
    out = json::value_t::array;
    json::array_t& items = *out.get_ptr<json::array_t*>();
    skip_whitespace();
    if (p_ == end_) return fail_peek(Syntax::eof_list);
    if (*p_ != ']') {
      for (;;) {
        // The new element starts as null, as value() requires. Parsing it adds only to its own
        // children, not to `items`, so the reference stays valid during the recursion.
        if (!value(items.emplace_back())) return false;
        skip_whitespace();
        if (p_ == end_) return fail_peek(Syntax::eof_list);
        if (*p_ == ']') break;
        if (*p_ != ',') return fail_peek(Syntax::expected_list_comma_or_end);
        ++p_;
        skip_whitespace();
        // The byte after a comma is examined here, not in value(), so that "[1,]" is named a
        // trailing comma rather than a missing value.
        if (p_ == end_) return fail_peek(Syntax::eof_value);
        if (*p_ == ']') return fail_peek(Syntax::trailing_comma);
      }
    }
    ++p_;
    // Given back on success, so siblings do not add up: the limit is on nesting, not on the number
    // of containers.
    ++remaining_depth_;
    return true;
  }

  bool object(json& out) {
    if (--remaining_depth_ == 0) return fail_peek(Syntax::recursion_limit);
    ++p_;
    out = json::value_t::object;
    json::object_t& members = *out.get_ptr<json::object_t*>();
    skip_whitespace();
    if (p_ == end_) return fail_peek(Syntax::eof_object);
    if (*p_ != '}') {
      for (;;) {
        // `p_` is not at the end here: both ways into the loop body have checked that.
        if (*p_ != '"') return fail_peek(Syntax::key_must_be_a_string);
        ++p_;
        key_.clear();
        if (!string(key_)) return false;
        skip_whitespace();
        if (p_ == end_) return fail_peek(Syntax::eof_object);
        if (*p_ != ':') return fail_peek(Syntax::expected_colon);
        ++p_;
        // `key_` is shared with nested objects, which overwrite it during value(), so all uses of
        // it come before that call. A repeated key leaves the existing entry alone: {"a":1,"a":2}
        // keeps 1.
        const auto [slot, inserted] = members.try_emplace(key_);
        if (inserted) {
          if (!value(slot->second)) return false;
        } else {
          // Repeats are filed under the address of the object. nlohmann keeps an object behind a
          // pointer on the heap, so the address holds when a surrounding array grows and moves its
          // nodes.
          duplicates_.by_object[&members].insert(key_);
          // A repeated value is still parsed in full, so its syntax errors are found and `p_` gets
          // past it. Keeping it alive also stops a later object from taking the address of one
          // recorded inside it. Nested repeats may append to `ignored` while this reference is in
          // use, so growing it must not move its elements.
          if (!value(duplicates_.ignored.emplace_back())) return false;
        }
        skip_whitespace();
        if (p_ == end_) return fail_peek(Syntax::eof_object);
        if (*p_ == '}') break;
        if (*p_ != ',') return fail_peek(Syntax::expected_object_comma_or_end);
        ++p_;
        skip_whitespace();
        if (p_ == end_) return fail_peek(Syntax::eof_value);
        if (*p_ == '}') return fail_peek(Syntax::trailing_comma);
      }
    }
    ++p_;
    ++remaining_depth_;
    return true;
  }

  const char* const begin_;
  const char* p_;
  const char* const end_;
  detail::Duplicates& duplicates_;
  int remaining_depth_ = max_depth;
  std::string key_;  // scratch for object keys, reused to keep its capacity
  // Both failure fields have meaning only after a method has returned false.
  Syntax failure_ = Syntax::expected_value;
  std::size_t failure_index_ = 0;
};

}  // namespace

// The tree and the record of repeated keys live in one heap object because the record refers to
// objects of that tree by address; one must not be separated from the other.
Result<Document> parse(std::string_view text) {
  auto impl = std::make_unique<Access::DocumentImpl>();
  // Holds a reference into `*impl`, so parsing has to be finished before ownership is passed on.
  Parser parser(text, impl->duplicates);
  BV_TRY(parser.run(impl->root));
  return Access::make(std::move(impl));
}

}  // namespace core::json
