/*
 * Keeps a table of processes by pid, filled from a ProcessSource whose implementation here reads a
 * /proc-like folder. refresh_all() rebuilds the table from the stat files alone, which gives pid,
 * parent and name; refresh() rereads chosen pids and also fetches their arguments. Processes may
 * exit at any moment, so a failed read of one is an expected result and not an error.
 */
#include "lumivar/term/process_table.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>
#include <string_view>
#include <utility>

#include "core/unique_fd.h"

namespace lumivar::term {

namespace {

// Reads the whole of `name` below the open folder `dir` (files in /proc report
// no size, so this reads until the end). None when it cannot be opened or read:
// for /proc, the process has gone.
std::optional<std::string> read_at(int dir, const char* name) {
  const core::UniqueFd fd(::openat(dir, name, O_RDONLY | O_CLOEXEC));
  if (!fd.is_open()) return std::nullopt;
  std::string content;
  char buffer[4096];
  for (;;) {
    const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
    if (n == 0) return content;
    if (n < 0) {
      // A signal interrupted the read before it delivered data; trying again avoids reporting a
      // live process as gone.
      if (errno == EINTR) continue;
      return std::nullopt;
    }
    content.append(buffer, static_cast<std::size_t>(n));
  }
}

std::optional<pid_t> parse_pid(std::string_view text) {
  pid_t pid = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), pid);
  // The whole text must be a number that fits: "self", "12x", an empty text and an overflowing
  // value all give none. 0 passes, because parse_stat() needs it for a process without a parent.
  if (ec != std::errc() || end != text.data() + text.size() || pid < 0) return std::nullopt;
  return pid;
}

// "<pid> (<name>) <state> <ppid> ...": the name may itself hold spaces and
// parentheses, so it runs from the first "(" to the last ")".
std::optional<Process> parse_stat(pid_t pid, std::string_view stat) {
  const std::size_t open = stat.find('(');
  const std::size_t close = stat.rfind(')');
  if (open == std::string_view::npos || close == std::string_view::npos || close < open) {
    return std::nullopt;
  }
  std::string_view rest = stat.substr(close + 1);
  // " <state> <ppid> "
  if (rest.size() < 4 || rest[0] != ' ' || rest[2] != ' ') return std::nullopt;
  // For "42 (a) b) S 7 42", `close` is 8 and `rest` is " S 7 42"; dropping three characters leaves
  // "7 42", so the parent is 7 and the name "a) b".
  rest.remove_prefix(3);
  const std::size_t space = rest.find(' ');
  const std::optional<pid_t> ppid = parse_pid(rest.substr(0, space));
  if (!ppid) return std::nullopt;
  Process process;
  process.pid = pid;
  if (*ppid != 0) process.parent = *ppid;
  process.name = std::string(stat.substr(open + 1, close - open - 1));
  return process;
}

std::vector<std::string> split_arguments(std::string_view cmdline) {
  std::vector<std::string> arguments;
  while (!cmdline.empty()) {
    // Each argument ends with a NUL: "ls\0-l\0" gives "ls" and "-l" with no empty third one, while
    // an empty argument in the middle is kept. An empty command line gives an empty list.
    const std::size_t nul = cmdline.find('\0');
    arguments.emplace_back(cmdline.substr(0, nul));
    if (nul == std::string_view::npos) break;
    cmdline.remove_prefix(nul + 1);
  }
  return arguments;
}

class ProcSource final : public ProcessSource {
 public:
  explicit ProcSource(std::filesystem::path root) : root_(std::move(root)) {}

  Result<std::vector<Process>> list() override {
    DIR* dir = ::opendir(root_.c_str());
    if (dir == nullptr) return error(root_.string() + ": " + std::strerror(errno));
    std::vector<Process> found;
    // This descriptor belongs to `dir`, so it must not be used after closedir() nor closed
    // separately.
    const int root = ::dirfd(dir);
    while (const dirent* entry = ::readdir(dir)) {
      const std::optional<pid_t> pid = parse_pid(entry->d_name);
      if (!pid || *pid == 0) continue;
      // A process that ended since its folder was listed has no readable stat and is left out; the
      // listing goes on.
      if (std::optional<Process> process = stat_of(root, *pid)) found.push_back(*process);
    }
    ::closedir(dir);
    return found;
  }

  std::optional<Process> read(pid_t pid) override {
    const core::UniqueFd root(::open(root_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!root.is_open()) return std::nullopt;
    std::optional<Process> process = stat_of(root.get(), pid);
    if (!process) return std::nullopt;
    const std::string path = std::to_string(pid) + "/cmdline";
    const std::optional<std::string> cmdline = read_at(root.get(), path.c_str());
    // Both files must be readable: a process that goes away between the two reads counts as gone,
    // not as one without arguments.
    if (!cmdline) return std::nullopt;
    process->arguments = split_arguments(*cmdline);
    return process;
  }

 private:
  static std::optional<Process> stat_of(int root, pid_t pid) {
    const std::string path = std::to_string(pid) + "/stat";
    const std::optional<std::string> stat = read_at(root, path.c_str());
    if (!stat) return std::nullopt;
    return parse_stat(pid, *stat);
  }

  std::filesystem::path root_;
};

}  // namespace

std::unique_ptr<ProcessSource> proc_source(std::filesystem::path root) {
  return std::make_unique<ProcSource>(std::move(root));
}

ProcessTable::ProcessTable(std::unique_ptr<ProcessSource> source) : source_(std::move(source)) {}

Status ProcessTable::refresh_all() {
  // Cleared before listing, so a failure leaves an empty table and not stale entries. It also
  // invalidates pointers obtained from find().
  processes_.clear();
  Result<std::vector<Process>> listed = source_->list();
  if (!listed.has_value()) return error(std::move(listed).error());
  for (Process& process : *listed) {
    const pid_t pid = process.pid;
    processes_.insert_or_assign(pid, std::move(process));
  }
  return {};
}

void ProcessTable::refresh(std::span<const pid_t> pids) {
  for (const pid_t pid : pids) {
    std::optional<Process> process = source_->read(pid);
    if (process) {
      processes_.insert_or_assign(pid, std::move(*process));
    } else if (auto it = processes_.find(pid); it != processes_.end()) {
      // The last known data stays available, marked as ended; a pid that was never in the table
      // and cannot be read adds nothing.
      it->second.ended = true;
    }
  }
}

const Process* ProcessTable::find(pid_t pid) const {
  auto it = processes_.find(pid);
  return it == processes_.end() ? nullptr : &it->second;
}

void ProcessTable::set_source(std::unique_ptr<ProcessSource> source) {
  // Entries read from the former source stay in the table until refresh_all() clears them.
  source_ = std::move(source);
}

}  // namespace lumivar::term
