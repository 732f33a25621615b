/*
 * Holds a descriptor and, on request, lends it out as a path by way of a symlink in a temporary
 * folder. open() settles the descriptor and the link's name, reading_path() makes folder and link,
 * and remove_view() deletes them. The link names the descriptor by number, so a lent path works
 * only while the object that holds the descriptor lives.
 */
#include "core/opened_file.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <system_error>
#include <utility>

#include "core/opened_path.h"

namespace core {
namespace {

std::string os_error_text(int code) {
  return fmt::format("{} (os error {})", std::strerror(code), code);
}

}  // namespace

Result<OpenedFile> OpenedFile::open(const std::filesystem::path& path) {
  // O_CLOEXEC keeps child programs from inheriting the descriptor; they reach the file through the
  // /proc link instead. O_NOCTTY keeps a terminal from becoming the controlling one.
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
  if (!fd.is_open()) return error(os_error_text(errno));
  // The name where the open led (a link's target's), else the one asked for.
  const Result<std::filesystem::path> where = opened_path::current_path(fd.get());
  std::filesystem::path name = where ? where->filename() : path.filename();
  // These names cannot be given to a link; opening "/", for example, leaves an empty filename.
  if (name.empty() || name == "." || name == "..") name = "file";
  return OpenedFile(std::move(fd), std::move(name));
}

OpenedFile::OpenedFile(UniqueFd fd, std::filesystem::path name)
    : fd_(std::move(fd)), name_(std::move(name)) {}

// Moving an optional leaves the source engaged, so the folder is exchanged for nullopt; otherwise
// both destructors would try to remove a view.
OpenedFile::OpenedFile(OpenedFile&& other) noexcept
    : fd_(std::move(other.fd_)),
      name_(std::move(other.name_)),
      view_folder_(std::exchange(other.view_folder_, std::nullopt)) {}

OpenedFile& OpenedFile::operator=(OpenedFile&& other) noexcept {
  if (this != &other) {
    // The old view must go first, while `name_` and `view_folder_` still say where it is.
    remove_view();
    fd_ = std::move(other.fd_);
    name_ = std::move(other.name_);
    view_folder_ = std::exchange(other.view_folder_, std::nullopt);
  }
  return *this;
}

OpenedFile::~OpenedFile() { remove_view(); }

void OpenedFile::remove_view() {
  // The link is unlinked before the folder because rmdir only removes an empty one.
  if (!view_folder_) return;
  ::unlink((*view_folder_ / name_).c_str());
  ::rmdir(view_folder_->c_str());
  view_folder_.reset();
}

Result<std::filesystem::path> OpenedFile::where() const {
  return opened_path::current_path(fd_.get());
}

Result<struct stat> OpenedFile::metadata() const {
  struct stat info {};
  if (::fstat(fd_.get(), &info) != 0) return error(os_error_text(errno));
  return info;
}

Result<std::filesystem::path> OpenedFile::reading_path() {
  if (view_folder_) return *view_folder_ / name_;
  std::error_code ec;
  const std::filesystem::path temp = std::filesystem::temp_directory_path(ec);
  if (ec) return error(os_error_text(ec.value()));
  // mkdtemp makes the folder 0700: nobody else can put another link there.
  std::string folder = (temp / "brisvale-read-XXXXXX").native();
  // mkdtemp writes the chosen name over the X's, so `folder` holds the real path from here on.
  if (::mkdtemp(folder.data()) == nullptr) return error(os_error_text(errno));
  const std::filesystem::path view = std::filesystem::path(folder) / name_;
  // The process's own number rather than "self": a child program reading the
  // link resolves it in this process's table of descriptors.
  const std::string target = fmt::format("/proc/{}/fd/{}", ::getpid(), fd_.get());
  if (::symlink(target.c_str(), view.c_str()) != 0) {
    // Saved before rmdir, which may change errno.
    const int code = errno;
    ::rmdir(folder.c_str());
    return error(os_error_text(code));
  }
  // Set only once the link exists, so after a failure the next call starts afresh.
  view_folder_ = std::filesystem::path(folder);
  return view;
}

}  // namespace core
