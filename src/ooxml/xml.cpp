#include "ooxml/xml.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstring>
#include <tuple>
#include <vector>

#include "core/utf8.h"
#include "ooxml/package.h"

namespace ooxml {

std::string_view XmlElement::local_name() const {
  const auto colon = name_.find(':');
  return colon == std::string_view::npos ? name_ : name_.substr(colon + 1);
}

std::string_view XmlElement::attribute(std::string_view local) const {
  for (const XmlAttribute& a : attributes_) {
    std::string_view n = a.name;
    const auto colon = n.find(':');
    if (colon != std::string_view::npos) n = n.substr(colon + 1);
    if (n == local) return a.value;
  }
  return {};
}

std::string_view XmlElement::relationship_id() const {
  for (const XmlAttribute& a : attributes_) {
    const auto colon = a.name.find(':');
    if (colon != std::string_view::npos && a.name.substr(colon + 1) == "id") return a.value;
  }
  return {};
}

namespace {

// An element or attribute name longer than this is no office name: it would
// only make the stack of open names large.
constexpr std::size_t max_name_bytes = 1024;
// The longest entity or character reference ("&#x10FFFF;"), and a little more.
constexpr std::size_t max_reference_bytes = 12;

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
bool ends_name(char c) { return is_space(c) || c == '/' || c == '>' || c == '='; }

// Appends the text of `ref` (the bytes between "&" and ";") or, when it is no
// reference we know, nothing and false.
bool append_reference(std::string_view ref, std::string& out) {
  if (ref == "lt") {
    out += '<';
  } else if (ref == "gt") {
    out += '>';
  } else if (ref == "amp") {
    out += '&';
  } else if (ref == "quot") {
    out += '"';
  } else if (ref == "apos") {
    out += '\'';
  } else if (ref.size() >= 2 && ref[0] == '#') {
    const bool hex = ref[1] == 'x';
    std::string_view digits = ref.substr(hex ? 2 : 1);
    if (digits.empty()) return false;
    std::uint32_t code = 0;
    for (const char c : digits) {
      std::uint32_t d;
      if (c >= '0' && c <= '9') {
        d = static_cast<std::uint32_t>(c - '0');
      } else if (hex && c >= 'a' && c <= 'f') {
        d = static_cast<std::uint32_t>(c - 'a' + 10);
      } else if (hex && c >= 'A' && c <= 'F') {
        d = static_cast<std::uint32_t>(c - 'A' + 10);
      } else {
        return false;
      }
      code = code * (hex ? 16 : 10) + d;
      if (code > 0x10FFFF) return false;
    }
    const bool valid = code != 0 && (code < 0xD800 || code > 0xDFFF);
    core::utf8::append_code_point(out, valid ? char32_t{code} : char32_t{0xFFFD});
  } else {
    return false;
  }
  return true;
}

// Character data with references decoded and line ends made "\n" (in
// attribute values, every white space character becomes a space).
void decode(std::string_view raw, bool attribute, std::string& out) {
  for (std::size_t i = 0; i < raw.size(); ++i) {
    const char c = raw[i];
    if (c == '&') {
      const auto semi = raw.find(';', i + 1);
      if (semi != std::string_view::npos && semi - i <= max_reference_bytes &&
          append_reference(raw.substr(i + 1, semi - i - 1), out)) {
        i = semi;
        continue;
      }
      out += '&';  // not a reference: kept as written
    } else if (c == '\r') {
      if (i + 1 < raw.size() && raw[i + 1] == '\n') ++i;
      out += attribute ? ' ' : '\n';
    } else if (attribute && (c == '\t' || c == '\n')) {
      out += ' ';
    } else {
      out += c;
    }
  }
}

bool needs_decoding(std::string_view raw, bool attribute) {
  for (const char c : raw) {
    if (c == '&' || c == '\r' || (attribute && (c == '\t' || c == '\n'))) return true;
  }
  return false;
}

// UTF-16 to UTF-8, piece by piece: a final odd byte or an unpaired leading
// surrogate waits for the next piece.
class Utf16Decoder {
 public:
  explicit Utf16Decoder(bool little_endian) : little_(little_endian) {}
  void decode(std::string_view bytes, std::string& out) {
    for (const char c : bytes) {
      const auto b = static_cast<unsigned char>(c);
      if (!have_byte_) {
        byte_ = b;
        have_byte_ = true;
        continue;
      }
      have_byte_ = false;
      const char32_t unit = little_ ? char32_t(byte_ | (b << 8)) : char32_t((byte_ << 8) | b);
      if (high_ != 0) {
        if (unit >= 0xDC00 && unit <= 0xDFFF) {
          core::utf8::append_code_point(out, 0x10000 + ((high_ - 0xD800) << 10) + (unit - 0xDC00));
          high_ = 0;
          continue;
        }
        core::utf8::append_code_point(out, 0xFFFD);
        high_ = 0;
      }
      if (unit >= 0xD800 && unit <= 0xDBFF) {
        high_ = unit;
      } else {
        core::utf8::append_code_point(out, unit >= 0xDC00 && unit <= 0xDFFF ? 0xFFFD : unit);
      }
    }
  }

 private:
  bool little_;
  bool have_byte_ = false;
  unsigned char byte_ = 0;
  char32_t high_ = 0;
};

}  // namespace

struct XmlStream::Impl {
  XmlHandler& handler;
  XmlLimits limits;
  enum class Encoding { unknown, utf8, utf16 } encoding = Encoding::unknown;
  std::unique_ptr<Utf16Decoder> utf16;
  std::string transcoded;  // a UTF-16 piece as UTF-8
  std::string carry;       // the unfinished tail of the last piece
  std::string head;        // the first bytes, until the encoding is known
  // The names of the open elements, one after another; `ends` marks where each
  // one ends.
  std::string names;
  std::vector<std::size_t> ends;
  bool root_seen = false;
  bool root_closed = false;
  bool stopped = false;
  // Scratch of one start tag or text: decoded values, the attributes, and for
  // each decoded value its attribute and where it lies in `decoded`.
  std::string decoded;
  std::vector<XmlAttribute> attributes;
  std::vector<std::tuple<std::size_t, std::size_t, std::size_t>> decoded_spans;

  Impl(XmlHandler& h, const XmlLimits& l) : handler(h), limits(l) {}

  Status feed(std::string_view bytes);
  Status parse(std::string_view data, bool final, std::size_t& consumed);
  Status text(std::string_view raw);
  // From "<" on; `length` is the tag's, or npos when it goes on past `data`.
  Status start_tag(std::string_view data, std::size_t& length);
  Status too_long() const {
    return error(
        fmt::format("the document holds a tag longer than {} bytes", limits.max_markup_bytes));
  }
  Status end_tag(std::string_view tag);  // between "</" and ">"
  Status finish();

  std::string_view top() const {
    const std::size_t begin = ends.size() > 1 ? ends[ends.size() - 2] : 0;
    return std::string_view(names).substr(begin, ends.back() - begin);
  }
};

namespace {

Status damaged() { return error(std::string(xml_damaged_error)); }

// Where the markup other than a start tag that starts at data[0] ("<") ends
// (the index of its last byte), or npos when it does not end within `data`.
std::size_t markup_end(std::string_view data) {
  if (data.starts_with("<!--")) {
    const auto end = data.find("-->", 4);
    return end == std::string_view::npos ? end : end + 2;
  }
  if (data.starts_with("<![CDATA[")) {
    const auto end = data.find("]]>", 9);
    return end == std::string_view::npos ? end : end + 2;
  }
  if (data.starts_with("<?")) {
    const auto end = data.find("?>", 2);
    return end == std::string_view::npos ? end : end + 1;
  }
  return data.find('>', 1);  // an end tag
}

}  // namespace

Status XmlStream::Impl::text(std::string_view raw) {
  if (ends.empty()) {
    // Outside the root element only white space belongs.
    for (const char c : raw) {
      if (!is_space(c)) return damaged();
    }
    return {};
  }
  if (raw.empty()) return {};
  if (!needs_decoding(raw, false)) {
    if (!handler.on_text(raw)) stopped = true;
    return {};
  }
  decoded.clear();
  decode(raw, false, decoded);
  if (!handler.on_text(decoded)) stopped = true;
  return {};
}

Status XmlStream::Impl::start_tag(std::string_view data, std::size_t& length) {
  // `data` starts at the tag's "<"; the tag is read in one pass, its end found
  // on the way (a ">" inside a quoted value does not end it).
  length = std::string_view::npos;
  if (root_closed) return damaged();  // a second root element
  std::size_t i = 1;
  while (i < data.size() && !ends_name(data[i])) ++i;
  const std::string_view name = data.substr(1, i - 1);
  if (i == data.size()) return {};
  if (name.empty() || name.size() > max_name_bytes) return damaged();
  // Values that need decoding are decoded into `decoded` first and pointed at
  // once it no longer grows.
  attributes.clear();
  decoded.clear();
  bool any_decoded = false;
  bool empty = false;
  for (;;) {
    const std::size_t before = i;
    while (i < data.size() && is_space(data[i])) ++i;
    if (i == data.size()) return {};
    if (data[i] == '>') break;
    if (data[i] == '/') {
      if (i + 1 == data.size()) return {};
      if (data[i + 1] != '>') return damaged();
      empty = true;
      ++i;
      break;
    }
    if (i == before) return damaged();  // attributes are separated by white space
    const std::size_t name_at = i;
    while (i < data.size() && !ends_name(data[i])) ++i;
    const std::string_view attr_name = data.substr(name_at, i - name_at);
    while (i < data.size() && is_space(data[i])) ++i;
    if (i == data.size()) return {};
    if (attr_name.empty() || attr_name.size() > max_name_bytes || data[i] != '=') {
      return damaged();
    }
    ++i;
    while (i < data.size() && is_space(data[i])) ++i;
    if (i == data.size()) return {};
    if (data[i] != '"' && data[i] != '\'') return damaged();
    const char quote = data[i++];
    const void* close = std::memchr(data.data() + i, quote, data.size() - i);
    if (close == nullptr) return {};
    const auto close_at = static_cast<std::size_t>(static_cast<const char*>(close) - data.data());
    const std::string_view raw = data.substr(i, close_at - i);
    i = close_at + 1;
    if (needs_decoding(raw, true)) {
      // Recorded by its place in `decoded` (size in the value's length)
      // until every value is decoded.
      const std::size_t at = decoded.size();
      decode(raw, true, decoded);
      attributes.push_back({attr_name, std::string_view(nullptr, 0)});
      decoded_spans.emplace_back(attributes.size() - 1, at, decoded.size() - at);
      any_decoded = true;
    } else {
      attributes.push_back({attr_name, raw});
    }
  }
  length = i + 1;
  if (length > limits.max_markup_bytes) return too_long();
  if (any_decoded) {
    for (const auto& [index, at, size] : decoded_spans) {
      attributes[index].value = std::string_view(decoded).substr(at, size);
    }
    decoded_spans.clear();
  }
  const std::size_t depth = ends.size() + 1;
  if (depth > limits.max_depth) {
    return error(
        fmt::format("the document nests its content more than {} levels deep", limits.max_depth));
  }
  root_seen = true;
  if (!handler.on_start(XmlElement(name, attributes, depth))) {
    stopped = true;
    return {};
  }
  if (empty) {
    const auto colon = name.find(':');
    const std::string_view local = colon == std::string_view::npos ? name : name.substr(colon + 1);
    if (!handler.on_end(local, depth)) stopped = true;
    if (depth == 1) root_closed = true;
    return {};
  }
  names.append(name);
  ends.push_back(names.size());
  return {};
}

Status XmlStream::Impl::end_tag(std::string_view tag) {
  while (!tag.empty() && is_space(tag.back())) tag.remove_suffix(1);
  if (ends.empty() || tag != top()) return damaged();
  const std::size_t depth = ends.size();
  ends.pop_back();
  names.resize(ends.empty() ? 0 : ends.back());
  if (ends.empty()) root_closed = true;
  // `tag` points into the document's bytes, not into `names`.
  const auto colon = tag.find(':');
  if (!handler.on_end(colon == std::string_view::npos ? tag : tag.substr(colon + 1), depth)) {
    stopped = true;
  }
  return {};
}

Status XmlStream::Impl::parse(std::string_view data, bool final, std::size_t& consumed) {
  std::size_t pos = 0;
  consumed = 0;
  while (pos < data.size() && !stopped) {
    if (data[pos] != '<') {
      const void* lt = std::memchr(data.data() + pos, '<', data.size() - pos);
      std::size_t end = lt == nullptr
                            ? data.size()
                            : static_cast<std::size_t>(static_cast<const char*>(lt) - data.data());
      if (lt == nullptr && !final) {
        // The text goes on in the next piece: keep back a reference or a
        // carriage return that may continue there.
        const std::size_t amp = data.rfind('&');
        if (amp != std::string_view::npos && amp >= pos &&
            data.size() - amp <= max_reference_bytes &&
            data.find(';', amp) == std::string_view::npos) {
          end = amp;
        } else if (data.back() == '\r') {
          end = data.size() - 1;
        }
      }
      BV_TRY(text(data.substr(pos, end - pos)));
      pos = end;
      consumed = pos;
      if (lt == nullptr) return {};
      continue;
    }
    const std::string_view rest = data.substr(pos);
    if (rest.size() < 2) {
      if (final) return damaged();
      return {};
    }
    const char kind = rest[1];
    if (kind != '!' && kind != '?' && kind != '/') {
      std::size_t length = 0;
      BV_TRY(start_tag(rest, length));
      if (length == std::string_view::npos) {
        if (rest.size() > limits.max_markup_bytes) return too_long();
        if (final) return damaged();
        return {};
      }
      pos += length;
      consumed = pos;
      continue;
    }
    if (kind == '!' && rest.size() < 9 && !final &&
        std::string_view("<![CDATA[").starts_with(rest)) {
      return {};  // too short to tell a CDATA section from other markup yet
    }
    if (kind == '!' && !rest.starts_with("<!--") && !rest.starts_with("<![CDATA[")) {
      if (rest.size() < 9 && !final) return {};
      if (rest.starts_with("<!DOCTYPE") || rest.starts_with("<!ENTITY")) {
        return error(std::string(xml_doctype_error));
      }
      return damaged();
    }
    const std::size_t end = markup_end(rest);
    if (end == std::string_view::npos) {
      if (rest.size() > limits.max_markup_bytes) return too_long();
      if (final) return damaged();
      return {};
    }
    if (end + 1 > limits.max_markup_bytes) return too_long();
    const std::string_view markup = rest.substr(0, end + 1);
    if (markup.starts_with("<![CDATA[")) {
      if (ends.empty()) return damaged();
      const std::string_view body = markup.substr(9, markup.size() - 12);
      if (!body.empty() && !handler.on_text(body)) stopped = true;
    } else if (kind == '/') {
      BV_TRY(end_tag(markup.substr(2, markup.size() - 3)));
    }
    // Comments and processing instructions (the XML declaration) carry nothing.
    pos += markup.size();
    consumed = pos;
  }
  consumed = stopped ? data.size() : pos;
  return {};
}

Status XmlStream::Impl::feed(std::string_view bytes) {
  if (stopped) return {};
  if (encoding == Encoding::unknown) {
    head.append(bytes);
    if (head.size() < 4) return {};
    std::string_view start = head;
    const auto b0 = static_cast<unsigned char>(start[0]);
    const auto b1 = static_cast<unsigned char>(start[1]);
    if ((b0 == 0xFF && b1 == 0xFE) || (b0 == '<' && b1 == 0)) {
      utf16 = std::make_unique<Utf16Decoder>(true);
    } else if ((b0 == 0xFE && b1 == 0xFF) || (b0 == 0 && b1 == '<')) {
      utf16 = std::make_unique<Utf16Decoder>(false);
    }
    if (utf16) {
      encoding = Encoding::utf16;
      if (b0 == 0xFF || b0 == 0xFE) start.remove_prefix(2);
    } else {
      encoding = Encoding::utf8;
      if (start.starts_with("\xEF\xBB\xBF")) start.remove_prefix(3);
    }
    const std::string first(start);
    head.clear();
    head.shrink_to_fit();
    return feed(first);
  }
  if (encoding == Encoding::utf16) {
    transcoded.clear();
    utf16->decode(bytes, transcoded);
    bytes = transcoded;
  }
  std::size_t consumed = 0;
  if (carry.empty()) {
    BV_TRY(parse(bytes, false, consumed));
    carry.assign(bytes.substr(consumed));
  } else if (carry.front() == '<' && std::memchr(bytes.data(), '>', bytes.size()) == nullptr) {
    // Markup is waiting for its end, and every markup ends with ">": a tag
    // over many pieces is not read again at each of them.
    carry.append(bytes);
    if (carry.size() > limits.max_markup_bytes) return too_long();
  } else {
    carry.append(bytes);
    BV_TRY(parse(carry, false, consumed));
    carry.erase(0, consumed);
  }
  if (stopped) carry.clear();
  return {};
}

Status XmlStream::Impl::finish() {
  if (stopped) return {};
  if (encoding == Encoding::unknown) {
    // A document shorter than four bytes: too short to hold an element.
    const std::string first = std::move(head);
    encoding = Encoding::utf8;
    BV_TRY(feed(first));
  }
  std::size_t consumed = 0;
  const std::string rest = std::move(carry);
  carry.clear();
  BV_TRY(parse(rest, true, consumed));
  if (stopped) return {};
  if (!root_seen || !ends.empty()) return damaged();
  return {};
}

XmlStream::XmlStream(XmlHandler& handler, const XmlLimits& limits)
    : impl_(std::make_unique<Impl>(handler, limits)) {}
XmlStream::XmlStream(XmlStream&&) noexcept = default;
XmlStream& XmlStream::operator=(XmlStream&&) noexcept = default;
XmlStream::~XmlStream() = default;

Status XmlStream::feed(std::string_view bytes) { return impl_->feed(bytes); }
Status XmlStream::finish() { return impl_->finish(); }
bool XmlStream::stopped() const { return impl_->stopped; }

Status read_xml(Package& package, std::string_view part, XmlHandler& handler,
                const XmlLimits& limits) {
  const auto index = package.find(part);
  if (!index) return error(std::string(package_missing_part_error));
  XmlStream stream(handler, limits);
  Status parsed;
  BV_TRY(package.stream(*index, std::size_t{64} << 10, [&](std::string_view piece) {
    parsed = stream.feed(piece);
    return parsed.has_value() && !stream.stopped();
  }));
  BV_TRY(parsed);
  return stream.finish();
}

Status read_xml(std::string_view bytes, XmlHandler& handler, const XmlLimits& limits) {
  XmlStream stream(handler, limits);
  BV_TRY(stream.feed(bytes));
  return stream.finish();
}

}  // namespace ooxml
