// The passes every converted text goes through: normalisation (all kinds), the
// heading pass (PDF text only) and the size limit. Pure functions; any thread.
#pragma once
#include <string>
#include <string_view>

#include "core/result.h"

namespace mode_files::parser {

inline constexpr std::string_view no_text_error = "parser: file produced no text content";

// Drops control characters (tab and carriage return included), writes each run
// of other Unicode white space as one space (none after a line feed or at the
// start), keeps at most two line feeds in a row, and trims white space at both
// ends. An empty result is no_text_error.
Result<std::string> normalize_text(std::string_view text);

// Lines of 1 to 80 bytes without lower-case letters, with at least three
// letters, not starting with "#" and not ending in , . : or ; become "## "
// headings; a letter-spaced line ("C O N T E N T S") closes up. Other lines are
// kept as they are.
std::string pdf_heading_pass(std::string_view text);

// Refuses a text over max_text_bytes (parse.h) with the size in the message.
Status check_text_size(std::string_view text);

}  // namespace mode_files::parser
