// A second, simpler tracking of the line typed into a tab, kept to notice the
// agent programs' own reset commands ("/clear", "/reset", "/new", "/resume"),
// after which the agent has forgotten the meeting context it was sent.
//
// Threads: one TypedLine per tab, used under the tab table's `typed` lock
// (LumivarState::feed_typed).
#pragma once
#include <cstddef>
#include <string>
#include <string_view>

namespace lumivar::ledger {

struct TypedLine {
  enum class Escape { none, after_esc, control_sequence, single_shift, os_command };
  // The printable characters typed since the last Enter; it stops growing at
  // max_bytes.
  std::string line;
  Escape escape = Escape::none;

  static constexpr std::size_t max_bytes = 64;

  // Follows `data`; true when one of its Enters completed a reset command.
  bool feed(std::string_view data);
};

}  // namespace lumivar::ledger
