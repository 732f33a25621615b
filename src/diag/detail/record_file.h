// The record folder and file, opened safely. The folder must be private to the
// user: a real folder (not a symbolic link), owned by the effective user, with no
// group or other access. Opening it through a descriptor and then the file
// relative to that descriptor leaves no window in which the path can be swapped.
// Blocking file-system calls. Errors are texts for the caller to drop or log.
#pragma once
#include <filesystem>
#include <string_view>
#include <utility>

#include "core/result.h"

namespace diag::detail {

inline constexpr unsigned private_folder_mode = 0700;
inline constexpr unsigned private_file_mode = 0600;

// An owned file descriptor, closed on destruction.
class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : fd_(fd) {}
  Fd(Fd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  Fd& operator=(Fd&& other) noexcept;
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd();
  int get() const { return fd_; }
  bool is_open() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};

// What is wrong with a folder that exists but is not private; each is refused.
enum class FolderProblem { none, symbolic_link, not_a_folder, foreign_owner, open_to_others };

// The refusal text of a problem ("" for none).
std::string_view problem_text(FolderProblem problem);

struct OpenedFolder {
  Fd fd;                                        // open only when `problem` is none
  FolderProblem problem = FolderProblem::none;  // set when the folder was refused
};

// Creates `folder` (0700) and its missing parents, then opens it and checks that
// it is private. An error is a system failure (the system's text); a refusal is
// an OpenedFolder with its problem set.
Result<OpenedFolder> open_private_folder(const std::filesystem::path& folder);

// Opens `name` in the open folder for appending without following a symbolic
// link, creating it 0600; refuses anything but a regular file.
Result<Fd> open_record_file(int folder_fd, std::string_view name);

// Writes all of `bytes`, retrying after short writes and interruptions.
Status write_all(int fd, std::string_view bytes);

}  // namespace diag::detail
