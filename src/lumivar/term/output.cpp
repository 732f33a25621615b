#include "lumivar/term/output.h"

#include "core/utf8.h"

namespace lumivar::term {

namespace {

constexpr std::string_view paste_on = "\x1b[?2004h";
constexpr std::string_view paste_off = "\x1b[?2004l";
constexpr std::size_t tail_chars = 7;

// Whether the ill-formed bytes at `p` are the start of a sequence cut short by
// the end of the buffer (every byte present so far fits the sequence).
bool is_truncated_sequence(const unsigned char* p, const unsigned char* end) {
  const unsigned char lead = *p;
  std::size_t need = 0;
  if (lead >= 0xC2 && lead <= 0xDF) {
    need = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    need = 3;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    need = 4;
  } else {
    return false;
  }
  const auto available = static_cast<std::size_t>(end - p);
  if (available >= need) return false;
  // Let the validator judge the bytes present: a prefix is valid so far when
  // its maximal ill-formed subpart spans all of it.
  std::size_t skip = 0;
  const std::size_t length = core::utf8::sequence_length(p, end, &skip);
  return length == 0 && skip == available;
}

}  // namespace

std::string decode_utf8(std::string& carry, std::string_view bytes) {
  std::string buffer = std::move(carry);
  carry.clear();
  buffer.append(bytes);
  const auto* begin = reinterpret_cast<const unsigned char*>(buffer.data());
  const auto* end = begin + buffer.size();
  const auto* p = begin;
  while (p < end) {
    if (*p < 0x80) {
      ++p;
      continue;
    }
    std::size_t skip = 0;
    const std::size_t length = core::utf8::sequence_length(p, end, &skip);
    if (length > 0) {
      p += length;
      continue;
    }
    if (is_truncated_sequence(p, end)) {
      const auto valid = static_cast<std::size_t>(p - begin);
      carry.assign(buffer, valid, std::string::npos);
      buffer.resize(valid);
      return buffer;
    }
    // An invalid sequence comes first: repair the whole buffer.
    return core::utf8::to_valid(buffer);
  }
  return buffer;
}

bool track_paste(PasteMode& mode, std::string_view chunk) {
  std::string text = mode.tail_text;
  text.append(chunk);
  const bool was_on = mode.on;
  const std::size_t last_on = text.rfind(paste_on);
  const std::size_t last_off = text.rfind(paste_off);
  if (last_on != std::string::npos) {
    mode.on = last_off == std::string::npos || last_off < last_on;
  } else if (last_off != std::string::npos) {
    mode.on = false;
  }
  // The last 7 characters.
  const std::size_t count = core::utf8::char_count(text);
  if (count <= tail_chars) {
    mode.tail_text = std::move(text);
  } else {
    std::string_view rest = text;
    for (std::size_t skip = count - tail_chars; skip > 0; --skip) {
      rest.remove_prefix(core::utf8::next_char(rest).bytes);
    }
    mode.tail_text = std::string(rest);
  }
  return !was_on && mode.on;
}

}  // namespace lumivar::term
