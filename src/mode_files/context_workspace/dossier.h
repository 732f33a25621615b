// The participants dossier "participants.md" of a mode context workspace: a
// preamble followed by one section per speaker, each starting with a line
// "# Participant: <name>" and identified by its "<!-- speaker-id: ... -->" line.
// A write replaces the speaker's section or appends one, and rewriting keeps the
// file byte-stable: trailing empty lines of the preamble and of each section are
// dropped before the parts are joined with one empty line. Names and ids are
// kept on one line and summary lines that would start a section are indented,
// so stored text can never split a section on the next rewrite.
//
// write_participant_dossier does blocking file work under a per-folder lock (two
// writes for one mode never lose each other's sections); call it from a worker.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"
#include "core/result.h"
#include "mode_files/context_workspace/location.h"

namespace mode_files::context_workspace {

inline constexpr const char* kDossierFile = "participants.md";
inline constexpr const char* kDossierWriteFailed = "could not write participants.md";
inline constexpr const char* kDossierReadFailed = "could not read participants.md";
inline constexpr std::string_view kSectionStart = "# Participant: ";
inline constexpr std::string_view kDefaultPreamble =
    "# Meeting participants\n"
    "\n"
    "> Background on people identified in this session, gathered from their earlier\n"
    "> meetings. Search this file when a question depends on a past meeting.\n";

struct Sections {
  std::string preamble;
  std::vector<std::string> sections;
};

// Splits at line feeds (a carriage return before a line feed is dropped, a final
// line feed starts no extra line); every line is kept followed by one line feed.
// A line beginning with "# Participant: " starts a section.
Sections split_sections(std::string_view text);

struct ParticipantEntry {
  std::string speaker_id;
  std::string cluster_id;
  std::string speaker_name;
  std::string summaries;
};

// The section text written for one speaker.
std::string build_section(const ParticipantEntry& entry);

struct MergedDossier {
  std::string text;
  bool replaced = false;
};

// The file text after writing `entry` into the existing dossier `existing`.
MergedDossier merge_dossier(std::string_view existing, const ParticipantEntry& entry);

struct DossierWrite {
  std::string path;  // full path of participants.md (bytes that are not UTF-8 replaced)
  std::uint64_t bytes_written = 0;
  bool replaced = false;
};

constexpr auto json_record(core::json::Tag<DossierWrite>) {
  using core::json::field;
  return core::json::record<DossierWrite>("DossierWrite", {}, field<&DossierWrite::path>("path"),
                                          field<&DossierWrite::bytes_written>("bytesWritten"),
                                          field<&DossierWrite::replaced>("replaced"));
}

// Writes the speaker's section into the mode's dossier (".tmp", 0600, rename).
// Refused with "mode was deleted" for a forgotten mode; a dossier that is not
// UTF-8 text is left alone ("could not read participants.md").
Result<DossierWrite> write_participant_dossier(const Host& host, std::string_view mode_id,
                                               const ParticipantEntry& entry);

}  // namespace mode_files::context_workspace
