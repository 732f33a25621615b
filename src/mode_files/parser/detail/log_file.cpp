/*
 * Quotes the last path component for a log line; a path ending in a slash has none and gives None.
 */
#include "mode_files/parser/detail/log_file.h"

#include "core/debug_text.h"

namespace mode_files::parser::detail {

std::string log_file(const std::filesystem::path& path) {
  const std::filesystem::path name = path.filename();
  if (name.empty()) return "None";
  return "Some(" + core::debug_text::quoted(name.string()) + ")";
}

}  // namespace mode_files::parser::detail
