// The standing instructions an agent program starts with, and the context texts
// that open a tab's first context message or announce a mode change: the fixed
// meeting-assistant text, the mode's own instructions and its documents.
//
// Threads: any; the calls that write files are blocking file I/O on the
// caller's thread (a blocking-pool worker). system_prompt() is pure.
#pragma once
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.h"

namespace lumivar::context {

// The fixed meeting-assistant instructions: 7462 bytes of ASCII in 70 lines,
// each ending with "\n".
std::string_view system_prompt();

// Writes W/"prompts"/<digest of mode_key>/"instructions.md" (system_prompt(),
// the trimmed mode prompt, and the documents inline when they are at most
// 20000 bytes, else a pointer to their copy) and the documents copy
// W/"documents"/<digest>/"sources.md" (removed when there are no sources);
// `work_dir` is the agent work folder. Files go through write(). Returns the
// path of "instructions.md". Errors: those of folder creation and write().
Result<std::filesystem::path> write_system_prompt(const std::filesystem::path& work_dir,
                                                  std::string_view mode_key,
                                                  std::string_view mode_prompt,
                                                  std::optional<std::string_view> sources);

// system_prompt(), then " Mode instructions: {trimmed prompt}" when the prompt
// is not blank, then " Mode documents: {meeting_folder/sources.md}, read it when
// a question needs them." when write_sources() wrote the sources there.
Result<std::string> full_context(const std::filesystem::path& meeting_folder,
                                 std::string_view mode_prompt,
                                 std::optional<std::string_view> sources);

// "Meeting mode changed. Mode instructions: {trimmed prompt}" (or "Meeting mode
// changed: no special instructions." for a blank prompt), then the documents
// sentence of full_context().
Result<std::string> mode_update(const std::filesystem::path& meeting_folder,
                                std::string_view mode_prompt,
                                std::optional<std::string_view> sources);

}  // namespace lumivar::context
