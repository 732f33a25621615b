// The files of the agent work folder that agent programs read while they run:
// whole-file replacement that skips unchanged content, the meeting folder, the
// transcript and sources texts, and the removal of all meeting data.
//
// Threads: any; every call is blocking file I/O on the caller's thread (a
// blocking-pool worker or a clean-up thread), and no lock is taken. Readers of
// a file written by write() see either its old or its new content, whole.
#pragma once
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"

namespace lumivar::context {

// Replaces `target` whole with `bytes`: nothing is written (the modification
// time stays) when the file already holds exactly these bytes; otherwise the
// bytes go to ".tmp" + 6 random letters and digits beside the target (mode
// 0600), are synced to the device, and the temporary file is renamed over the
// target, retried after 50, 100, 150, 200 and 250 ms. A failure leaves the old
// content and no temporary file. Error: "write {target}: {cause}" ("no folder"
// for a target without a parent folder).
Status write(const std::filesystem::path& target, std::string_view bytes);

// The meeting folder `work_dir`/`folder_name` (see folder_name()), created with
// missing parents (0700). `work_dir` is the agent work folder as
// lumivar::term::work_dir() hands it out (that call waits for the start-up
// clean-up). Error: "create {path}: {cause}".
Result<std::filesystem::path> meeting_dir(const std::filesystem::path& work_dir,
                                          std::string_view folder_name);

// "transcript.md" in `meeting_folder`: the lines joined by "\n", plus a final
// "\n" (no lines: a single "\n"), through write().
Status write_transcript(const std::filesystem::path& meeting_folder,
                        const std::vector<std::string>& lines);

// "sources.md" in `folder`: when `sources` is present and not blank, it is
// written unchanged (not trimmed) through write() and returned; otherwise
// "sources.md" is deleted (errors ignored) and none is returned. Error: that of
// write().
Result<std::optional<std::string>> write_sources(const std::filesystem::path& folder,
                                                 std::optional<std::string_view> sources);

// Removes the meeting data in `folder` (the agent work folder), never following
// links: folders named "general", "prompts", "documents" or "meeting-*" with
// everything inside, and regular files named "CLAUDE.md", "AGENTS.md" or
// "sources.md". Everything else stays. Returns the full paths whose removal
// failed; an unlistable folder gives an empty list.
std::vector<std::filesystem::path> remove_meeting_data(const std::filesystem::path& folder);

}  // namespace lumivar::context
