#include "core/utf8.h"

namespace core::utf8 {

std::size_t sequence_length(const unsigned char* p, const unsigned char* end, std::size_t* skip) {
  const unsigned char lead = p[0];
  std::size_t continuation = 0;
  unsigned char low = 0x80;  // allowed range of the first continuation byte
  unsigned char high = 0xbf;
  if (lead >= 0xc2 && lead <= 0xdf) {
    continuation = 1;
  } else if (lead == 0xe0) {
    continuation = 2;
    low = 0xa0;  // no overlong forms
  } else if ((lead >= 0xe1 && lead <= 0xec) || lead == 0xee || lead == 0xef) {
    continuation = 2;
  } else if (lead == 0xed) {
    continuation = 2;
    high = 0x9f;  // no surrogates
  } else if (lead == 0xf0) {
    continuation = 3;
    low = 0x90;
  } else if (lead >= 0xf1 && lead <= 0xf3) {
    continuation = 3;
  } else if (lead == 0xf4) {
    continuation = 3;
    high = 0x8f;  // nothing above U+10FFFF
  } else {
    *skip = 1;
    return 0;
  }
  for (std::size_t i = 1; i <= continuation; ++i) {
    if (p + i >= end) {
      *skip = i;
      return 0;
    }
    const unsigned char b = p[i];
    const bool ok = i == 1 ? (b >= low && b <= high) : (b >= 0x80 && b <= 0xbf);
    if (!ok) {
      *skip = i;
      return 0;
    }
  }
  return continuation + 1;
}

void append_lossy(std::string& out, std::string_view text) {
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const auto* end = p + text.size();
  const auto* run = p;
  while (p != end) {
    if (*p < 0x80) {
      ++p;
      continue;
    }
    std::size_t skip = 0;
    const std::size_t length = sequence_length(p, end, &skip);
    if (length != 0) {
      p += length;
      continue;
    }
    out.append(reinterpret_cast<const char*>(run), static_cast<std::size_t>(p - run));
    out += "\xEF\xBF\xBD";
    p += skip;
    run = p;
  }
  out.append(reinterpret_cast<const char*>(run), static_cast<std::size_t>(p - run));
}

std::string to_valid(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  append_lossy(out, bytes);
  return out;
}

}  // namespace core::utf8
