/*
 * Moves an item into the Trash by first claiming a name with an info record and then renaming the
 * item to that name. The record's exclusive creation is what settles races: whoever creates it
 * owns the name, and the loser picks another. Helpers pass errno values up as plain ints, 0 for
 * success, and these become text only when move_to_trash returns. The record must exist before the
 * rename, so an item that has arrived in the Trash has its origin recorded.
 */
#include "lumivar/fileops/trash.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>

#include "core/file_modes.h"
#include "core/unique_fd.h"
#include "lumivar/fileops/detail/rename.h"
#include "lumivar/fileops/names.h"
#include "lumivar/files/os_error.h"

namespace lumivar::fileops::platform {
namespace {

// Tries of a free name before giving up: each failed try lost a race with
// another program taking the same name at the same moment.
constexpr int max_name_tries = 64;

// Compares against ASCII ranges, so the result does not depend on the locale. The slash is kept
// because the whole path is encoded in one go.
bool is_unreserved(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '.' || c == '_' || c == '~' || c == '/';
}

std::string percent_encoded(std::string_view bytes) {
  std::string out;
  for (const char ch : bytes) {
    // Where char is signed, a byte above 0x7F would be negative and format with a minus sign. As
    // unsigned, the bytes C3 A9 become "%C3%A9", a space "%20" and a percent sign "%25".
    const auto c = static_cast<unsigned char>(ch);
    if (is_unreserved(c)) {
      out += ch;
    } else {
      out += fmt::format("%{:02X}", c);
    }
  }
  return out;
}

// Creates `folder` and the folders above it that are missing, private.
int make_private_dirs(const std::filesystem::path& folder) {
  struct stat info {};
  // stat follows links, so a link to an existing folder is accepted as that folder.
  if (::stat(folder.c_str(), &info) == 0) return S_ISDIR(info.st_mode) ? 0 : ENOTDIR;
  if (errno != ENOENT) return errno;
  const std::filesystem::path parent = folder.parent_path();
  // The recursion stops at the root, whose parent is itself, and at a relative path's first part,
  // whose parent is empty.
  if (!parent.empty() && parent != folder) {
    if (const int code = make_private_dirs(parent); code != 0) return code;
  }
  // EEXIST means another program created the folder after the stat above, which is as good as
  // creating it here.
  if (::mkdir(folder.c_str(), core::private_dir_mode) != 0 && errno != EEXIST) return errno;
  return 0;
}

// A write may take only part of the text, so the rest is offered again until none is left; an
// interrupted write is simply repeated.
int write_text(int fd, std::string_view text) {
  while (!text.empty()) {
    const ssize_t n = ::write(fd, text.data(), text.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    text.remove_prefix(static_cast<std::size_t>(n));
  }
  return 0;
}

// Writes the info record at `path`, exclusively; 0 or the errno value.
int write_info(const std::filesystem::path& path, const std::string& text) {
  core::UniqueFd fd(
      ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, core::private_file_mode));
  if (!fd.is_open()) return errno;
  int code = write_text(fd.get(), text);
  // Closing can report a write error that came late, so it counts as a failure unless an earlier
  // one is already held. release() gives up ownership first, so the descriptor is not closed
  // twice.
  if (::close(fd.release()) != 0 && code == 0) code = errno;
  // This point is reached only after the exclusive create succeeded, so the file removed is the
  // one made here, not another program's record.
  if (code != 0) ::unlink(path.c_str());
  return code;
}

}  // namespace

std::string trash_info_text(const std::filesystem::path& original,
                            core::clock::WallTime deleted_at) {
  const std::time_t seconds = std::chrono::system_clock::to_time_t(deleted_at);
  std::tm local{};
  ::localtime_r(&seconds, &local);
  // The formatted date takes 19 characters plus the terminator, for example 2024-03-05T07:08:09.
  char date[32];
  std::strftime(date, sizeof date, "%Y-%m-%dT%H:%M:%S", &local);
  return fmt::format("[Trash Info]\nPath={}\nDeletionDate={}\n", percent_encoded(original.native()),
                     date);
}

Result<std::filesystem::path> move_to_trash(const std::filesystem::path& item,
                                            const std::filesystem::path& trash,
                                            core::clock::WallTime deleted_at) {
  const std::filesystem::path files = trash / "files";
  const std::filesystem::path info = trash / "info";
  for (const auto& folder : {files, info}) {
    if (const int code = make_private_dirs(folder); code != 0) {
      return error(files::os_error_text(code));
    }
  }
  // Built once, since the text depends on the original path and time and not on the name chosen
  // below.
  const std::string record = trash_info_text(item, deleted_at);
  int code = EEXIST;
  for (int tries = 0; tries < max_name_tries && code == EEXIST; ++tries) {
    const std::string name = placed_name(item, [&](const std::string& candidate) {
      return is_free_name(files / candidate) && is_free_name(info / (candidate + ".trashinfo"));
    });
    const std::filesystem::path info_path = info / (name + ".trashinfo");
    code = write_info(info_path, record);
    // EEXIST leads to another try with a new name; any other code fails the loop condition and is
    // reported below.
    if (code != 0) continue;
    const std::filesystem::path target = files / name;
    code = detail::rename_no_replace(item, target);
    if (code == 0) return target;
    ::unlink(info_path.c_str());
  }
  return error(files::os_error_text(code));
}

}  // namespace lumivar::fileops::platform
