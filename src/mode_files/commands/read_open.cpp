/*
 * Looks up a stored row by id, then returns its text, hands its path to an external program or
 * gives the path back. The three operations all start from read_row, which turns an absent row
 * into an error, so the code after it can rely on having one. The coroutine forms wrap the
 * blocking forms and pass them through off_main, while the path lookup runs directly on its
 * caller's thread.
 */
#include "mode_files/commands/read_open.h"

#include <fmt/format.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>
#include <vector>

#include "core/debug_text.h"
#include "core/utf8.h"
#include "core/whole_file.h"
#include "mode_files/commands/run.h"
#include "mode_files/storage/connection.h"
#include "mode_files/storage/file_rows.h"

extern char** environ;

namespace mode_files::commands {
namespace fs = std::filesystem;
namespace {

// Types listed here are answered without reading the file; any other type, an unknown one
// included, goes on to the size and UTF-8 checks.
bool is_binary_mime(std::string_view mime) {
  return mime == "application/pdf" ||
         mime == "application/vnd.openxmlformats-officedocument.wordprocessingml.document" ||
         mime == "application/vnd.openxmlformats-officedocument.presentationml.presentation" ||
         mime == "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet";
}

Result<storage::ModeFile> read_row(std::string_view file_id) {
  BV_ASSIGN_OR_RETURN(std::optional<storage::ModeFile> row, storage::get_file(file_id));
  if (!row.has_value()) return error(fmt::format("file not found: {}", file_id));
  return std::move(*row);
}

// A failed lookup, such as a parent folder that may not be searched, counts as absent instead of
// throwing.
bool on_disk(const std::string& path) {
  std::error_code ec;
  return fs::exists(path, ec) && !ec;
}

std::string exit_text(int status) {
  if (WIFEXITED(status)) return fmt::format("exit status: {}", WEXITSTATUS(status));
  if (WIFSIGNALED(status)) return fmt::format("signal: {}", WTERMSIG(status));
  return fmt::format("wait status: {}", status);
}

}  // namespace

Result<ModeFileContent> get_mode_file_content_blocking(std::string_view file_id) {
  BV_ASSIGN_OR_RETURN(storage::ModeFile row, read_row(file_id));
  if (!on_disk(row.local_path))
    return error(fmt::format("file missing on disk: {}", row.local_path));
  // The disk check comes first, so a binary document whose file is gone gives an error, not a
  // binary answer.
  if (is_binary_mime(row.mime)) {
    return ModeFileContent{
        .content = std::nullopt, .filename = row.filename, .mime = row.mime, .is_binary = true};
  }
  const std::string quoted = core::debug_text::quoted(row.local_path);
  auto bytes = core::whole_file::read(row.local_path,
                                      {.max_bytes = max_content_bytes, .regular_only = true});
  if (!bytes.has_value()) {
    const std::string cause = bytes.error().failure == core::whole_file::Failure::too_large
                                  ? std::string("file is larger than 10 MiB")
                                  : core::whole_file::error_text(bytes.error());
    return error(fmt::format("read {}: {}", quoted, cause));
  }
  // Bytes that are not UTF-8 fail the whole call; nothing is replaced or cut.
  if (!core::utf8::is_valid(*bytes)) {
    return error(fmt::format("read {}: stream did not contain valid UTF-8", quoted));
  }
  return ModeFileContent{.content = std::move(*bytes),
                         .filename = std::move(row.filename),
                         .mime = std::move(row.mime),
                         .is_binary = false};
}

Status open_mode_file_blocking(std::string_view file_id, const std::string& opener) {
  BV_ASSIGN_OR_RETURN(const storage::ModeFile row, read_row(file_id));
  if (!on_disk(row.local_path)) return error(fmt::format("file not on disk: {}", row.local_path));
  // posix_spawnp wants mutable pointers and a closing null. No shell is involved, so a path with
  // spaces stays one argument. The strings belong to opener and row, which outlive the call.
  std::vector<char*> argv = {const_cast<char*>(opener.c_str()),
                             const_cast<char*>(row.local_path.c_str()), nullptr};
  pid_t pid = 0;
  // The error number is the return value here, not errno.
  if (const int rc = ::posix_spawnp(&pid, opener.c_str(), nullptr, nullptr, argv.data(), environ);
      rc != 0) {
    return error(std::strerror(rc));
  }
  int status = 0;
  // A signal can interrupt the wait, so EINTR retries; leaving early would keep the ended child as
  // a zombie.
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return error(std::strerror(errno));
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    return error(fmt::format("open exited with {}", exit_text(status)));
  }
  return {};
}

boost::asio::awaitable<Result<ModeFileContent>> get_mode_file_content(std::string file_id) {
  // The lambda owns the id, so the string_view given to the blocking form stays valid while the
  // worker runs.
  auto work = [file_id = std::move(file_id)] { return get_mode_file_content_blocking(file_id); };
  auto done = co_await off_main("get_mode_file_content", std::move(work));
  co_return done;
}

boost::asio::awaitable<Status> open_mode_file(std::string file_id) {
  auto work = [file_id = std::move(file_id)] { return open_mode_file_blocking(file_id); };
  auto done = co_await off_main("open_mode_file", std::move(work));
  co_return done;
}

Result<std::string> get_mode_file_path(std::string file_id) {
  const storage::NoOpenScope main_thread;
  BV_ASSIGN_OR_RETURN(storage::ModeFile row, read_row(file_id));
  return std::move(row.local_path);
}

}  // namespace mode_files::commands
