// A file opened once and read through that one opening, for readers that only
// take a path (document converters, and the programs they start). The file is
// opened, then checked where it really is (core/opened_path.h), then read
// through reading_path(): a link with the file's own name (where the open
// led, so a link's target's name), in a private folder
// of its own (mode 0700), that leads to this very open file (/proc/<pid>/fd/
// <n>). Whatever happens to the original path after the open, a reader that
// opens reading_path() (in this process, or in a child program started while
// the OpenedFile lives) gets the file that was checked, and still sees its
// name and extension.
//
//   BV_ASSIGN_OR_RETURN(core::OpenedFile file, core::OpenedFile::open(path));
//   BV_ASSIGN_OR_RETURN(std::filesystem::path where, file.where());
//   if (!core::opened_path::inside(where.native(), root.native())) return error(...);
//   BV_ASSIGN_OR_RETURN(std::filesystem::path view, file.reading_path());
//   return convert(view);
//
// Blocking file work; one owner at a time (move-only). The private folder is
// removed when the object goes.
#pragma once
#include <sys/stat.h>

#include <filesystem>
#include <optional>

#include "core/result.h"
#include "core/unique_fd.h"

namespace core {

class OpenedFile {
 public:
  // Opens `path` read-only, following links, without waiting on a named pipe;
  // the error is the system's text ("No such file or directory (os error 2)").
  static Result<OpenedFile> open(const std::filesystem::path& path);

  OpenedFile(OpenedFile&& other) noexcept;
  OpenedFile& operator=(OpenedFile&& other) noexcept;
  OpenedFile(const OpenedFile&) = delete;
  OpenedFile& operator=(const OpenedFile&) = delete;
  ~OpenedFile();

  int fd() const { return fd_.get(); }
  // Where the open file is now: its absolute path with links resolved.
  Result<std::filesystem::path> where() const;
  // The open file's metadata (fstat); the system's text when it fails.
  Result<struct stat> metadata() const;
  // The path readers open to read this very file (made on the first call);
  // the system's text when the private folder or its link cannot be made.
  Result<std::filesystem::path> reading_path();

 private:
  explicit OpenedFile(UniqueFd fd, std::filesystem::path name);
  void remove_view();

  UniqueFd fd_;
  std::filesystem::path name_;  // the opened path's last component
  std::optional<std::filesystem::path> view_folder_;
};

}  // namespace core
