// One context message for an agent tab and its single-line text, which is
// typed into the tab as one pasted line. Pure: any thread, no I/O.
#pragma once
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace lumivar::context {

struct Update {
  // How the transcript is given.
  enum class Form {
    whole,  // `lines` holds every line
    tail,   // `lines` holds the latest lines; the older are in folder/"transcript.md"
    delta,  // `new_lines` and `corrected` instead of `lines`
  };

  // Put first: the text of full_context() or mode_update().
  std::optional<std::string> context;
  Form form = Form::whole;
  // Forms whole and tail.
  std::vector<std::string> lines;
  // The meeting folder, for the reference to its "transcript.md".
  std::filesystem::path folder;
  // Form delta: lines the tab has not received yet, and earlier lines whose text
  // has changed since it received them.
  std::vector<std::string> new_lines;
  std::vector<std::string> corrected;
  // The path of a screenshot to mention.
  std::optional<std::string> screenshot;

  // The parts (context; "Corrected earlier lines: ..." and "New transcript
  // lines: ..." or "Meeting transcript so far[ (older lines are in ...)]: ...";
  // "Screenshot: ...") joined by one space, lines joined by " | ", with every
  // control character (U+0000..U+001F, U+007F..U+009F) replaced by one space:
  // the text can never carry a line break or a terminal escape. Empty when
  // there is nothing to say.
  std::string line() const;
};

}  // namespace lumivar::context
