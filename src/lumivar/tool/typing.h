// Typing into an agent program that runs in a tab: one line followed by Enter,
// and the path of an image pasted the way terminal agents take an image. Both
// only queue bytes into the tab's input (lumivar/term/session.h) and pause so
// the program can take in what arrived before the next keys.
//
// Threads: any; both sleep (up to 800 ms and 300 ms): blocking pool only. No
// lock is held while sleeping.
#pragma once
#include <chrono>
#include <cstddef>
#include <string_view>

#include "core/result.h"
#include "lumivar/term/session.h"

namespace lumivar::tool {

// The pause between a typed line and its Enter: 150 ms plus 1 ms for every
// whole 50 bytes of the line, at most 800 ms. A long paste needs longer before
// the program has read it all and an Enter counts as submitting it.
std::chrono::milliseconds type_pause(std::size_t text_bytes);

// Types `text`, pauses (type_pause of its length as given), then writes "\r".
// With bracketed paste on in the tab the text goes inside ESC "[200~" ...
// ESC "[201~" with every ESC removed from it, so it can neither end the paste
// early nor carry an escape sequence; with it off, the text goes as it is.
// `enter_at`, when given, is set to the moment just before the Enter is
// queued: output after it may answer the Enter, even output that arrives
// before this call returns. Errors: the tab's write error, unchanged (the
// Enter is then not written).
Status type_line(term::Session& tab, std::string_view text,
                 std::chrono::steady_clock::time_point* enter_at = nullptr);

// Writes ESC "[200~" path ESC "[201~" whatever the paste state, then pauses
// 300 ms so the program can load the image before more input arrives.
// Errors: the tab's write error, unchanged.
Status paste_image(term::Session& tab, std::string_view path);

}  // namespace lumivar::tool
