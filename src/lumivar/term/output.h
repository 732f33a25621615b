// How a tab's raw output becomes text: UTF-8 decoding with a carry between
// reads, and the tracking of bracketed paste (whether the program in the tab
// has switched it on with ESC "[?2004h", off with ESC "[?2004l").
//
// Pure functions: any thread, no blocking.
#pragma once
#include <string>
#include <string_view>

namespace lumivar::term {

// The carried bytes followed by `bytes`, as text. When the first ill-formed
// position is an incomplete sequence running to the end, those trailing bytes
// stay in `carry` and the text before them is returned; otherwise everything is
// returned with each ill-formed sequence replaced by U+FFFD and the carry is
// emptied.
std::string decode_utf8(std::string& carry, std::string_view bytes);

// Bracketed-paste tracking across chunks.
struct PasteMode {
  std::string tail_text;  // the last at most 7 characters of the output so far
  bool on = false;
};

// Updates `mode` with the next output chunk; answers whether `on` changed from
// false to true.
bool track_paste(PasteMode& mode, std::string_view chunk);

}  // namespace lumivar::term
