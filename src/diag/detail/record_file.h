// The record folder and file, opened safely. The folder must be private to the
// user: a real folder (not a symbolic link), owned by the effective user, with no
// group or other access. Opening it through a descriptor and then the file
// relative to that descriptor leaves no window in which the path can be swapped.
// Blocking file-system calls. Errors are texts for the caller to drop or log.
#pragma once
#include <filesystem>
#include <string_view>

#include "core/result.h"
#include "core/unique_fd.h"

namespace diag::detail {

// What is wrong with a folder that exists but is not private; each is refused.
enum class FolderProblem { none, symbolic_link, not_a_folder, foreign_owner, open_to_others };

// The refusal text of a problem ("" for none).
std::string_view problem_text(FolderProblem problem);

struct OpenedFolder {
  core::UniqueFd fd;                            // open only when `problem` is none
  FolderProblem problem = FolderProblem::none;  // set when the folder was refused
};

// Creates `folder` (0700) and its missing parents, then opens it and checks that
// it is private. An error is a system failure (the system's text); a refusal is
// an OpenedFolder with its problem set.
Result<OpenedFolder> open_private_folder(const std::filesystem::path& folder);

// Opens `name` in the open folder for appending without following a symbolic
// link, creating it 0600; refuses anything but a regular file.
Result<core::UniqueFd> open_record_file(int folder_fd, std::string_view name);

// Writes all of `bytes`, retrying after short writes and interruptions.
Status write_all(int fd, std::string_view bytes);

}  // namespace diag::detail
