// The delivery of one context message into an agent tab: the meeting folder's
// files (transcript, sources, screenshot), the one line that is typed (the
// context text, the transcript part, the screenshot's path unless the image is
// pasted), the Enter, and the check that the program reacted.
//
// Threads: deliver() is blocking (file I/O, image decoding, pauses while typing,
// up to the reaction limit): blocking pool only. first_send_part() is pure.
#pragma once
#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"
#include "lumivar/context/update.h"
#include "lumivar/term/connector.h"
#include "lumivar/term/ledger.h"
#include "lumivar/term/session.h"

namespace lumivar {

inline constexpr std::string_view not_taken_text = "The agent didn't take the message. Send again.";

// The transcript bytes a first send may carry, counting 3 bytes per line for
// the separators: the older lines are in the meeting's "transcript.md".
inline constexpr std::size_t first_send_budget_bytes = 8000;
// Output the busy check reads before a screenshot is pasted.
inline constexpr std::size_t busy_check_bytes = 4000;

struct TranscriptPart {
  context::Update::Form form = context::Update::Form::whole;
  std::vector<std::string> lines;  // oldest first
};

// The newest texts whose running total of (bytes + 3) stays within the budget;
// the first line that would pass it and all older ones are left out. Form
// `tail` when something was left out, else `whole`.
TranscriptPart first_send_part(const std::vector<ledger::Line>& transcript,
                               std::size_t budget_bytes = first_send_budget_bytes);

struct Delivery {
  std::string folder_name;  // the meeting folder's name
  std::vector<ledger::Line> transcript;
  ledger::Delta delta;
  // The mode changed since the last send (or the launch); `first_mode` when no
  // previous mode key is known: the full context instead of a mode update.
  bool mode_changed = false;
  bool first_mode = false;
  std::string mode_prompt;
  std::optional<std::string> sources;
  std::optional<std::string> screenshot_base64;
  // The agent program found in the tab: Claude Code gets the image pasted.
  tool::Connector agent;
  // "Nothing has been said yet." or "No new lines since your last send.".
  std::string nothing_text;
  std::chrono::milliseconds reaction_limit{6'000};
};

// Writes the meeting folder's files, types the message and waits for the
// reaction. Answers whether a screenshot went with it. Errors: those of the
// meeting folder, the transcript file, the context text and the paste;
// `nothing_text` when the line is empty and no image was pasted; the tab's
// write error; "The agent didn't take the message. Send again.". A screenshot
// that cannot be saved is logged ("lumivar: screenshot not saved: {}") and
// left out.
Result<bool> deliver(term::Session& tab, const Delivery& delivery);

}  // namespace lumivar
