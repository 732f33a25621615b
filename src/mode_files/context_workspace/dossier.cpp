/*
 * Keeps one text file per mode with a section for each speaker. A write reads the current file,
 * splits it into a preamble and sections, replaces or appends the entry's section and writes the
 * whole text back. A per-folder lock covers that cycle, and the deleted-mode mark is checked
 * before it starts and again just before the write.
 */
#include "mode_files/context_workspace/dossier.h"

#include <filesystem>
#include <map>
#include <memory>
#include <mutex>

#include "core/atomic_file.h"
#include "core/file_modes.h"
#include "core/utf8.h"
#include "mode_files/context_workspace/deleted_modes.h"

namespace mode_files::context_workspace {
namespace fs = std::filesystem;

namespace {

// One line of text: line breaks become spaces.
std::string one_line(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    // Skipping the carriage return of a CRLF pair leaves one space for the pair: "Ana\r\nLee"
    // becomes "Ana Lee".
    if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
    out.push_back(c == '\n' || c == '\r' ? ' ' : c);
  }
  return out;
}

// Summary lines that begin with "#" read as headings; they are indented so they
// stay part of the section.
std::string indent_headings(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  bool line_start = true;
  for (const char c : text) {
    if (line_start && c == '#') out.append("  ");
    out.push_back(c);
    line_start = c == '\n';
  }
  return out;
}

// Drops trailing empty (white-space only) lines, keeping the final line feed of
// the last line that holds something.
std::string without_trailing_blank_lines(std::string_view text) {
  std::size_t last = text.find_last_not_of(" \t\r\n\v\f");
  if (last == std::string_view::npos) return {};
  // Cuts at the end of the last line with content, so "a \n\n" becomes "a \n": spaces inside that
  // line stay. A line feed is added when the text had none.
  const std::size_t line_end = text.find('\n', last);
  std::string out(text.substr(0, line_end == std::string_view::npos ? text.size() : line_end));
  out.push_back('\n');
  return out;
}

// Entries are never removed and each mutex has its own allocation, so the returned reference stays
// valid after the table lock is released and while the map grows.
std::mutex& folder_lock(const fs::path& folder) {
  static std::mutex* table_mutex = new std::mutex;
  static auto* locks = new std::map<std::string, std::unique_ptr<std::mutex>>;
  std::lock_guard guard(*table_mutex);
  auto& slot = (*locks)[folder.native()];
  if (!slot) slot = std::make_unique<std::mutex>();
  return *slot;
}

}  // namespace

// Text before the first section start goes to the preamble. Lines are stored with a plain line
// feed, so CRLF is normalised and an unfinished last line gets its ending.
Sections split_sections(std::string_view text) {
  Sections out;
  std::string* current = &out.preamble;
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t end = text.find('\n', pos);
    const bool last = end == std::string_view::npos;
    if (last) end = text.size();
    std::string_view line = text.substr(pos, end - pos);
    if (!last && !line.empty() && line.back() == '\r') line.remove_suffix(1);
    // Taken afresh from each emplace_back, so no pointer to an earlier section is used after the
    // container grows.
    if (line.starts_with(kSectionStart)) current = &out.sections.emplace_back();
    current->append(line).push_back('\n');
    pos = end + 1;
  }
  return out;
}

std::string build_section(const ParticipantEntry& entry) {
  std::string out;
  out.append(kSectionStart)
      .append(one_line(core::utf8::trim_white_space(entry.speaker_name)))
      .append("\n\n<!-- speaker-id: ")
      .append(one_line(entry.speaker_id))
      .append(" -->\n<!-- cluster-this-meeting: ")
      .append(one_line(core::utf8::trim_white_space(entry.cluster_id)))
      .append(" -->\n\n")
      .append(indent_headings(core::utf8::trim_white_space(entry.summaries)))
      .push_back('\n');
  return without_trailing_blank_lines(out);
}

MergedDossier merge_dossier(std::string_view existing, const ParticipantEntry& entry) {
  Sections parts = split_sections(existing);
  // Must match the comment that build_section writes, character for character; the id is therefore
  // not trimmed in either place. Matching by id lets a renamed speaker keep the same section.
  const std::string marker = "<!-- speaker-id: " + one_line(entry.speaker_id) + " -->";
  MergedDossier out;
  for (std::string& section : parts.sections) {
    if (section.find(marker) != std::string::npos) {
      section = build_section(entry);
      out.replaced = true;
      break;
    }
  }
  if (!out.replaced) parts.sections.push_back(build_section(entry));
  out.text = core::utf8::is_blank(parts.preamble) ? std::string(kDefaultPreamble)
                                                  : without_trailing_blank_lines(parts.preamble);
  // Each block ends in one line feed and the next is preceded by another, which gives exactly one
  // empty line between blocks however often the file is rewritten.
  for (const std::string& section : parts.sections)
    out.text.append("\n").append(without_trailing_blank_lines(section));
  return out;
}

Result<DossierWrite> write_participant_dossier(const Host& host, std::string_view mode_id,
                                               const ParticipantEntry& entry) {
  if (is_deleted_mode(mode_id)) return error(kModeDeleted);
  BV_ASSIGN_OR_RETURN(const fs::path folder, workspace_directory(host, mode_id));
  const fs::path file = folder / kDossierFile;
  // Without the lock, two writers could read the same old text and the later write would drop the
  // other's section.
  std::lock_guard lock(folder_lock(folder));
  std::string existing;
  std::error_code ec;
  // symlink_status does not follow links, so a dangling link counts as present and is not taken
  // for an empty dossier.
  if (fs::exists(fs::symlink_status(file, ec))) {
    auto read = core::atomic_file::read(file);
    // Stopping here keeps a file that could not be read from being replaced by one holding just
    // this entry.
    if (!read || !core::utf8::is_valid(*read)) return error(kDossierReadFailed);
    existing = std::move(*read);
  }
  MergedDossier merged = merge_dossier(existing, entry);
  // A forget that ran while the text was built wins: nothing is written back.
  if (is_deleted_mode(mode_id)) return error(kModeDeleted);
  if (!core::atomic_file::write(file, merged.text, core::private_file_mode))
    return error(kDossierWriteFailed);
  return DossierWrite{.path = core::utf8::to_valid(file.native()),
                      .bytes_written = merged.text.size(),
                      .replaced = merged.replaced};
}

}  // namespace mode_files::context_workspace
