/*
 * Sends text to a tab as terminal input, wrapped in paste markers where needed, and sleeps on the
 * calling thread between or after the writes. A failed write ends the call before any sleep.
 */
#include "lumivar/tool/typing.h"

#include <algorithm>
#include <string>
#include <thread>

namespace lumivar::tool {

namespace {

constexpr std::string_view paste_start = "\x1b[200~";
constexpr std::string_view paste_end = "\x1b[201~";
constexpr std::chrono::milliseconds type_base_pause{150};
constexpr std::chrono::milliseconds type_max_pause{800};
constexpr std::size_t bytes_per_extra_ms = 50;
// Long enough for a terminal agent to read a pasted path and attach the image.
constexpr std::chrono::milliseconds image_pause{300};

std::string bracketed(std::string_view text) {
  std::string out;
  out.reserve(text.size() + paste_start.size() + paste_end.size());
  out += paste_start;
  out += text;
  out += paste_end;
  return out;
}

}  // namespace

std::chrono::milliseconds type_pause(std::size_t text_bytes) {
  // Whole division: 49 bytes add nothing, 5,000 bytes add 100 ms for 250 ms in all, and from
  // 32,500 bytes on the cap holds.
  const auto extra =
      std::chrono::milliseconds(static_cast<long long>(text_bytes / bytes_per_extra_ms));
  return std::min(type_base_pause + extra, type_max_pause);
}

Status type_line(term::Session& tab, std::string_view text,
                 std::chrono::steady_clock::time_point* enter_at) {
  Status typed;
  if (tab.paste_on()) {
    std::string clean(text);
    std::erase(clean, '\x1b');
    typed = tab.write(bracketed(clean));
  } else {
    typed = tab.write(text);
  }
  // Returning here keeps Enter from submitting a line that was never queued.
  if (!typed.has_value()) return typed;
  std::this_thread::sleep_for(type_pause(text.size()));
  if (enter_at != nullptr) *enter_at = std::chrono::steady_clock::now();
  // Sent outside the paste markers, so the program sees a key press and not pasted text.
  return tab.write("\r");
}

Status paste_image(term::Session& tab, std::string_view path) {
  if (Status pasted = tab.write(bracketed(path)); !pasted.has_value()) return pasted;
  std::this_thread::sleep_for(image_pause);
  return {};
}

}  // namespace lumivar::tool
