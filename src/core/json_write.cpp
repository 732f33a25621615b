// Writing JSON text: the Writer, its string escaping and number spelling, and the
// one record writer every described record goes through.
#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "core/detail/json_document.h"
#include "core/detail/json_text.h"
#include "core/json.h"
#include "core/utf8.h"

namespace core::json {
namespace {

using nlohmann::json;

// Bytes copied as they are: printable ASCII other than '"' and '\\'. The rest are
// escaped (control characters, quote, backslash) or checked as UTF-8.
constexpr std::array<bool, 256> plain_bytes = [] {
  std::array<bool, 256> table{};
  for (std::size_t b = 0x20; b < 0x80; ++b) table[b] = b != '"' && b != '\\';
  return table;
}();

// Walks the text with `run` at the first byte not yet copied, so a stretch of plain bytes and
// valid UTF-8 goes out in one append. Each escape or replacement flushes that stretch first and
// then moves `run` past the bytes it replaced; without that they would be written twice. For a"b
// the output grows by a, then \", then b.
void append_escaped(std::string& out, std::string_view text) {
  constexpr std::string_view hex = "0123456789abcdef";
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const auto* end = p + text.size();
  const auto* run = p;
  const auto flush = [&] {
    out.append(reinterpret_cast<const char*>(run), static_cast<std::size_t>(p - run));
  };
  while (p != end) {
    const unsigned char c = *p;
    if (plain_bytes[c]) {
      ++p;
      continue;
    }
    if (c >= 0x80) {
      std::size_t skip = 0;
      // A length of 0 means the bytes at `p` are ill-formed; `skip` then says how many of them the
      // one replacement character stands for.
      const std::size_t length = utf8::sequence_length(p, end, &skip);
      if (length != 0) {
        p += length;
        continue;
      }
      flush();
      out += "\xEF\xBF\xBD";  // U+FFFD for the ill-formed bytes
      p += skip;
      run = p;
      continue;
    }
    flush();
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\f':
        out += "\\f";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        out += "\\u00";
        out += hex[c >> 4];
        out += hex[c & 0xf];
    }
    ++p;
    run = p;
  }
  flush();
}

template <class Integer>
void append_integer(std::string& out, Integer n) {
  // The longest 64-bit values, 18446744073709551615 and -9223372036854775808, take 20 characters,
  // so the conversion cannot run out of room and its error code is not looked at.
  char buf[24];
  const auto converted = std::to_chars(buf, buf + sizeof buf, n);
  out.append(buf, converted.ptr);
}

}  // namespace

Writer::Writer(Style style) : style_(style) {}

void Writer::newline_and_indent(std::size_t depth) {
  out_ += '\n';
  out_.append(depth * 2, ' ');
}

// Starts the next element of an array or the next member of an object.
void Writer::next_item() {
  // `has_items_` holds one flag for each open container, the innermost last. It must not be empty
  // here, so key() may only be called inside an object.
  if (has_items_.back()) out_ += ',';
  has_items_.back() = true;
  if (style_ == Style::pretty) newline_and_indent(has_items_.size());
}

// Every value goes through here first. After a key the comma and indent are already out, so only
// the flag is cleared; in an array the next item is started; at the top level nothing is written.
void Writer::before_value() {
  if (after_key_) {
    after_key_ = false;
    return;
  }
  if (!has_items_.empty()) next_item();
}

void Writer::null() {
  before_value();
  out_ += "null";
}

void Writer::boolean(bool b) {
  before_value();
  out_ += b ? "true" : "false";
}

void Writer::unsigned_integer(std::uint64_t n) {
  before_value();
  append_integer(out_, n);
}

void Writer::signed_integer(std::int64_t n) {
  before_value();
  append_integer(out_, n);
}

void Writer::floating(double d) {
  before_value();
  // JSON has no spelling for NaN or the infinities, so they become null and the document stays
  // valid.
  if (std::isfinite(d)) {
    detail::append_f64(out_, d);
  } else {
    out_ += "null";
  }
}

// Passes the float on unwidened: as a double, 0.1f is 0.10000000149011612 and would be spelled
// from that value.
void Writer::floating32(float f) {
  before_value();
  if (std::isfinite(f)) {
    detail::append_f32(out_, f);
  } else {
    out_ += "null";
  }
}

// Needs no Writer and so adds no comma or indent; placing the string is up to the caller.
void append_string(std::string& out, std::string_view text) {
  out += '"';
  append_escaped(out, text);
  out += '"';
}

void Writer::string(std::string_view text) {
  before_value();
  out_ += '"';
  append_escaped(out_, text);
  out_ += '"';
}

void Writer::begin_object() {
  before_value();
  out_ += '{';
  has_items_.push_back(false);
}

// The comma belongs before the name, so next_item() runs here, and `after_key_` tells the value
// that follows not to start another item.
void Writer::key(std::string_view name) {
  next_item();
  out_ += '"';
  append_escaped(out_, name);
  out_ += style_ == Style::pretty ? "\": " : "\":";
  after_key_ = true;
}

void Writer::end_object() {
  // The flag is popped before the indent is written, which puts the closing brace at the level of
  // the line that opened the object. An empty object stays {} in both styles.
  const bool had_items = has_items_.back();
  has_items_.pop_back();
  if (style_ == Style::pretty && had_items) newline_and_indent(has_items_.size());
  out_ += '}';
}

void Writer::begin_array() {
  before_value();
  out_ += '[';
  has_items_.push_back(false);
}

void Writer::end_array() {
  const bool had_items = has_items_.back();
  has_items_.pop_back();
  if (style_ == Style::pretty && had_items) newline_and_indent(has_items_.size());
  out_ += ']';
}

// Replays a parsed value through the Writer's own calls, so it gets the same commas, escapes and
// layout and may stand as a value inside a larger document. It calls itself for each nested level,
// so stack use grows with the depth of the tree.
void Writer::tree(const nlohmann::json& root) {
  // The type was checked by the switch, so the pointer is never null.
  const auto get = [&root]<class T>(std::type_identity<T>) -> const T& {
    const T* p = root.get_ptr<const T*>();
    if (p == nullptr) std::unreachable();
    return *p;
  };
  switch (root.type()) {
    case json::value_t::boolean:
      boolean(get(std::type_identity<json::boolean_t>{}));
      return;
    case json::value_t::number_unsigned:
      unsigned_integer(get(std::type_identity<json::number_unsigned_t>{}));
      return;
    case json::value_t::number_integer:
      signed_integer(get(std::type_identity<json::number_integer_t>{}));
      return;
    case json::value_t::number_float:
      floating(get(std::type_identity<json::number_float_t>{}));
      return;
    case json::value_t::string:
      string(get(std::type_identity<json::string_t>{}));
      return;
    case json::value_t::array:
      begin_array();
      for (const json& item : get(std::type_identity<json::array_t>{})) tree(item);
      end_array();
      return;
    case json::value_t::object:
      begin_object();
      // nlohmann::json keeps members sorted by name, so they come out in that order and not in the
      // order they were added.
      for (const auto& [name, item] : get(std::type_identity<json::object_t>{})) {
        key(name);
        tree(item);
      }
      end_object();
      return;
    case json::value_t::null:
    case json::value_t::binary:     // never produced by parsing
    case json::value_t::discarded:  // never produced by parsing
      // A value has to be written even for these kinds, since a key may already be out and waiting
      // for one.
      null();
      return;
  }
}

std::string Writer::take() {
  std::string text = std::move(out_);
  // A moved-from string may hold anything, so it is cleared explicitly; with the nesting state
  // reset too, the Writer can begin another document.
  out_.clear();
  has_items_.clear();
  after_key_ = false;
  return text;
}

namespace detail {

void write_record(Writer& writer, const RecordEntry& record, const void* in) {
  writer.begin_object();
  for (const FieldEntry& f : record.fields) {
    // Decided before key() is called, because key() writes the comma and the name and neither can
    // be taken back.
    if (f.options.skip_if_none && f.is_none != nullptr && f.is_none(in)) continue;
    writer.key(f.name);
    f.write(writer, in);
  }
  writer.end_object();
}

}  // namespace detail
}  // namespace core::json
