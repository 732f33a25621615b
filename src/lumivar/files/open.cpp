#include "lumivar/files/open.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "core/thread_name.h"
#include "logging/logging.h"
#include "lumivar/files/detail/ascii.h"
#include "lumivar/files/detail/log_tag.h"
#include "lumivar/files/path.h"

extern char** environ;

namespace lumivar::files {
namespace {

namespace fs = std::filesystem;

constexpr std::array<std::string_view, 43> viewable_extensions = {
    "pdf", "png",  "jpg",  "jpeg", "jfif", "gif",  "webp", "bmp", "svg", "ico",  "avif",
    "mp4", "m4v",  "webm", "mkv",  "mov",  "ogv",  "mp3",  "wav", "ogg", "oga",  "m4a",
    "aac", "flac", "opus", "txt",  "log",  "md",   "json", "xml", "csv", "html", "htm",
    "ini", "cfg",  "yaml", "yml",  "docx", "xlsx", "xlsm", "xls", "ods", "pptx"};

constexpr std::array<std::string_view, 6> program_extensions = {"exe", "lnk", "msi",
                                                                "bat", "cmd", "app"};

std::mutex program_mutex;
std::string open_program = "xdg-open";  // guarded by program_mutex

bool ends_with(std::string_view text, std::string_view suffix) {
  return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

// Collects the program's exit so it leaves no zombie, and logs a failure. The
// opener returns once the application has the file.
void reap(pid_t pid) {
  auto wait = [pid] {
    int status = 0;
    pid_t ended = -1;
    do {
      ended = ::waitpid(pid, &status, 0);
    } while (ended < 0 && errno == EINTR);
    if (ended < 0) return;
    if (WIFEXITED(status) && WEXITSTATUS(status) != 0) {
      logging::write("{} the file opener exited with status {}", detail::log_tag,
                     WEXITSTATUS(status));
    } else if (WIFSIGNALED(status)) {
      logging::write("{} the file opener ended by signal {}", detail::log_tag, WTERMSIG(status));
    }
  };
  try {
    core::thread_name::spawn("open-reap", std::move(wait)).detach();
  } catch (const std::system_error& e) {
    // The program runs; it stays a zombie until the application ends.
    logging::write("[thread-lifecycle] spawn_failed role=open-reap error={}", e.what());
  }
}

// Starts `program path` in a session of its own, its standard streams on
// /dev/null; errno when it can't be started.
int start_detached(const std::string& program, const std::string& path) {
  posix_spawnattr_t attributes;
  posix_spawn_file_actions_t actions;
  ::posix_spawnattr_init(&attributes);
  ::posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);
  ::posix_spawn_file_actions_init(&actions);
  for (const int fd : {0, 1, 2}) {
    ::posix_spawn_file_actions_addopen(&actions, fd, "/dev/null", fd == 0 ? O_RDONLY : O_WRONLY, 0);
  }
  std::string name = program;
  std::string argument = path;
  std::vector<char*> argv{name.data(), argument.data(), nullptr};
  pid_t pid = -1;
  const int failed =
      program.find('/') == std::string::npos
          ? ::posix_spawnp(&pid, name.c_str(), &actions, &attributes, argv.data(), environ)
          : ::posix_spawn(&pid, name.c_str(), &actions, &attributes, argv.data(), environ);
  ::posix_spawn_file_actions_destroy(&actions);
  ::posix_spawnattr_destroy(&attributes);
  if (failed == 0) reap(pid);
  return failed;
}

}  // namespace

bool is_viewable_extension(std::string_view extension) {
  return std::ranges::find(viewable_extensions, extension) != viewable_extensions.end();
}

Result<OpenResult> open_inside(std::string_view input) {
  BV_ASSIGN_OR_RETURN(const fs::path path, resolve(input));
  const std::string shown = display(path);
  struct stat metadata {};
  const bool is_folder = ::stat(path.c_str(), &metadata) == 0 && S_ISDIR(metadata.st_mode);
  // An application bundle is a folder that is a program, not a place to enter.
  if (is_folder && !ends_with(detail::ascii_lower(shown), ".app")) {
    return OpenResult{OpenResult::Kind::folder, shown, {}};
  }
  const std::string extension = lower_extension(path);
  if (is_viewable_extension(extension)) return OpenResult{OpenResult::Kind::view, shown, {}};
  std::string reason;
  if (std::ranges::find(program_extensions, extension) != program_extensions.end()) {
    reason = program_reason;
  } else if (extension.empty()) {
    reason = no_extension_reason;
  } else {
    reason = "Brisvale can't show ." + extension + " files.";
  }
  return OpenResult{OpenResult::Kind::unsupported, {}, std::move(reason)};
}

Status open_outside(std::string_view input) {
  BV_ASSIGN_OR_RETURN(const fs::path path, resolve(input));
  std::string program;
  {
    std::lock_guard lock(program_mutex);
    program = open_program;
  }
  // The path's own bytes go to the opener; its display text may differ.
  if (const int failed = start_detached(program, path.native()); failed != 0) {
    logging::write("{} could not start {}: {}", detail::log_tag, program, os_error_text(failed));
    return error("open '" + display(path) + "': " + os_error_text(failed));
  }
  return {};
}

std::string set_open_program(std::string program) {
  std::lock_guard lock(program_mutex);
  return std::exchange(open_program, std::move(program));
}

}  // namespace lumivar::files

void core::json::Codec<lumivar::files::OpenResult>::write(Writer& writer,
                                                          const lumivar::files::OpenResult& in) {
  using Kind = lumivar::files::OpenResult::Kind;
  writer.begin_object();
  writer.key("kind");
  switch (in.kind) {
    case Kind::view:
    case Kind::folder:
      writer.string(in.kind == Kind::view ? "view" : "folder");
      writer.key("path");
      writer.string(in.path);
      break;
    case Kind::unsupported:
      writer.string("unsupported");
      writer.key("reason");
      writer.string(in.reason);
      break;
  }
  writer.end_object();
}
