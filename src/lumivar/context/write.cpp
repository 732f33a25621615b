#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <random>
#include <thread>

#include "core/atomic_file.h"
#include "core/file_modes.h"
#include "core/whole_file.h"
#include "lumivar/context/detail/write_seams.h"
#include "lumivar/context/files.h"

namespace lumivar::context {
namespace fs = std::filesystem;

namespace {

// Waits before the 2nd to 6th attempt of the rename: a reader on another
// platform may hold the target open for a moment.
constexpr std::array<std::chrono::milliseconds, 5> rename_pauses{
    std::chrono::milliseconds(50), std::chrono::milliseconds(100), std::chrono::milliseconds(150),
    std::chrono::milliseconds(200), std::chrono::milliseconds(250)};

// A name taken by another writer is drawn again; this many clashes in a row
// means something else is wrong.
constexpr int temp_name_tries = 16;

std::string temp_name() {
  static constexpr std::string_view alphabet =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  thread_local std::mt19937 random{std::random_device{}()};
  std::uniform_int_distribution<std::size_t> pick(0, alphabet.size() - 1);
  std::string name = ".tmp";
  for (int i = 0; i < 6; ++i) name.push_back(alphabet[pick(random)]);
  return name;
}

bool holds_exactly(const fs::path& target, std::string_view bytes) {
  // Reading at most as much as the new content: a longer file differs anyway.
  // Only a regular file can match, so a named pipe never holds the caller.
  const auto old = core::whole_file::read(
      target, {.max_bytes = bytes.size(), .follow_links = true, .regular_only = true});
  return old.has_value() && *old == bytes;
}

}  // namespace

namespace detail {

const WriteSeams& system_seams() {
  static const WriteSeams seams{
      .rename =
          [](const fs::path& from, const fs::path& to) {
            return ::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
          },
      .sleep = [](std::chrono::milliseconds pause) { std::this_thread::sleep_for(pause); },
  };
  return seams;
}

Status write_with(const fs::path& target, std::string_view bytes, const WriteSeams& seams) {
  const auto failed = [&target](std::string_view cause) {
    return error("write " + target.string() + ": " + std::string(cause));
  };
  if (holds_exactly(target, bytes)) return {};
  const fs::path folder = target.parent_path();
  if (folder.empty()) return failed("no folder");

  fs::path temp;
  int fd = -1;
  for (int attempt = 0; attempt < temp_name_tries && fd < 0; ++attempt) {
    temp = folder / temp_name();
    fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, core::private_file_mode);
    if (fd < 0 && errno != EEXIST) break;
  }
  if (fd < 0) return failed(std::strerror(errno));

  const bool written = core::atomic_file::write_all(fd, bytes).has_value() && ::fdatasync(fd) == 0;
  const int write_error = errno;
  if (::close(fd) != 0 && written) {
    const int close_error = errno;
    ::unlink(temp.c_str());
    return failed(std::strerror(close_error));
  }
  if (!written) {
    ::unlink(temp.c_str());
    return failed(std::strerror(write_error));
  }

  int code = seams.rename(temp, target);
  for (std::size_t retry = 0; code != 0 && retry < rename_pauses.size(); ++retry) {
    seams.sleep(rename_pauses[retry]);
    code = seams.rename(temp, target);
  }
  if (code != 0) {
    ::unlink(temp.c_str());
    return failed(std::strerror(code));
  }
  return {};
}

}  // namespace detail

Status write(const fs::path& target, std::string_view bytes) {
  return detail::write_with(target, bytes, detail::system_seams());
}

}  // namespace lumivar::context
