/*
 * Builds the texts that instruct an agent, each starting from the mode prompt and the mode's
 * documents. write_system_prompt makes a Markdown file for programs that load one at start,
 * full_context returns the complete instructions as text, and mode_update returns just the change
 * of mode. All three save the documents through write_sources first and mention them only if it
 * reports that something was written.
 */
#include "lumivar/context/instructions.h"

#include <fmt/format.h>

#include "core/utf8.h"
#include "lumivar/context/detail/make_dir.h"
#include "lumivar/context/files.h"
#include "lumivar/context/folder_name.h"

namespace lumivar::context {
namespace fs = std::filesystem;

namespace {

// Larger documents would crowd the agent's instructions; the agent reads the
// copy beside them when a question needs it.
constexpr std::size_t inline_documents_bytes = 20000;

// Writes the sources into `folder` and, when there were any, appends the
// sentence that points the agent at them.
Status append_documents_sentence(std::string& text, const fs::path& folder,
                                 std::optional<std::string_view> sources) {
  // Runs even without sources, since that call deletes a sources.md left from an earlier mode.
  BV_ASSIGN_OR_RETURN(const std::optional<std::string> written, write_sources(folder, sources));
  if (written) {
    text += fmt::format(" Mode documents: {}, read it when a question needs them.",
                        (folder / "sources.md").string());
  }
  return {};
}

}  // namespace

Result<fs::path> write_system_prompt(const fs::path& work_dir, std::string_view mode_key,
                                     std::string_view mode_prompt,
                                     std::optional<std::string_view> sources) {
  // The same mode key gives the same digest, so later tabs of a mode reuse its two folders and
  // replace the files there.
  const std::string d = digest(mode_key);
  BV_ASSIGN_OR_RETURN(const fs::path prompts, detail::make_dir(work_dir / "prompts" / d));
  BV_ASSIGN_OR_RETURN(const fs::path documents, detail::make_dir(work_dir / "documents" / d));
  BV_ASSIGN_OR_RETURN(const std::optional<std::string> written, write_sources(documents, sources));

  std::string text(system_prompt());
  text += "\n";
  if (!core::utf8::is_blank(mode_prompt)) {
    text += "\n## Mode instructions\n\n";
    text += core::utf8::trim_white_space(mode_prompt);
    text += "\n";
  }
  if (written) {
    // The size counts the untrimmed text: 20000 bytes are still placed inline, 20001 are replaced
    // by the path of the saved copy.
    if (written->size() <= inline_documents_bytes) {
      text += "\n## Mode documents\n\n";
      text += core::utf8::trim_white_space(*written);
      text += "\n";
    } else {
      text += fmt::format(
          "\n## Mode documents\n\nThe documents attached to this mode are in {}. Read it when a "
          "question needs them.\n",
          (documents / "sources.md").string());
    }
  }
  const fs::path instructions = prompts / "instructions.md";
  // The path is returned only after the write succeeded, so a caller never gets flags for a file
  // that failed to be written.
  BV_TRY(write(instructions, text));
  return instructions;
}

Result<std::string> full_context(const fs::path& meeting_folder, std::string_view mode_prompt,
                                 std::optional<std::string_view> sources) {
  std::string text(system_prompt());
  if (!core::utf8::is_blank(mode_prompt)) {
    text += " Mode instructions: ";
    text += core::utf8::trim_white_space(mode_prompt);
  }
  BV_TRY(append_documents_sentence(text, meeting_folder, sources));
  return text;
}

Result<std::string> mode_update(const fs::path& meeting_folder, std::string_view mode_prompt,
                                std::optional<std::string_view> sources) {
  std::string text;
  if (!core::utf8::is_blank(mode_prompt)) {
    text = "Meeting mode changed. Mode instructions: ";
    text += core::utf8::trim_white_space(mode_prompt);
  } else {
    // A blank prompt is announced explicitly, which tells the agent that the previous mode's
    // instructions no longer apply.
    text = "Meeting mode changed: no special instructions.";
  }
  // A failed write of the documents discards the text built so far and returns the error.
  BV_TRY(append_documents_sentence(text, meeting_folder, sources));
  return text;
}

}  // namespace lumivar::context
