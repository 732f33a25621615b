#include "lumivar/term/session.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <system_error>
#include <thread>

#include "core/atomic_file.h"
#include "core/paths.h"
#include "core/thread_name.h"
#include "core/utf8.h"
#include "logging/logging.h"
#include "lumivar/term/detail/input_queue.h"
#include "lumivar/term/detail/pty.h"
#include "lumivar/term/env_path.h"

extern char** environ;

namespace lumivar::term {
namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::string_view cursor_position_request = "\x1b[6n";
constexpr std::string_view cursor_position_answer = "\x1b[1;1R";

long long whole_ms_since(Clock::time_point start) {
  return static_cast<long long>(
      std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count());
}

std::string_view var_name(std::string_view entry) {
  const std::size_t eq = entry.find('=');
  return eq == std::string_view::npos ? entry : entry.substr(0, eq);
}

bool is_claude_code_var(std::string_view name) {
  const std::string text = core::utf8::to_valid(name);
  return text == "CLAUDECODE" || text.starts_with("CLAUDE_CODE_");
}

Result<core::UniqueFd> duplicate(int fd) {
  core::UniqueFd copy(::fcntl(fd, F_DUPFD_CLOEXEC, 3));
  if (!copy.is_open()) return error(std::strerror(errno));
  return copy;
}

void writer_loop(std::shared_ptr<detail::InputQueue> queue, core::UniqueFd writer) {
  while (std::optional<std::string> block = queue->pop()) {
    if (!core::atomic_file::write_all(writer.get(), *block).has_value()) {
      queue->writer_gone();
      return;
    }
  }
}

void reader_loop(std::shared_ptr<Session> session, core::UniqueFd reader) {
  std::string carry;
  std::string buffer(read_block_bytes, '\0');
  for (;;) {
    const ssize_t n = ::read(reader.get(), buffer.data(), buffer.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    std::string text =
        decode_utf8(carry, std::string_view(buffer.data(), static_cast<std::size_t>(n)));
    if (!text.empty()) session->emit_output(text);
  }
}

void wait_loop(std::shared_ptr<Session> session, pid_t pid, void (Session::*mark)()) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  ((*session).*mark)();
}

template <class F>
Status start_thread(std::string name, F&& body) {
  try {
    core::thread_name::spawn(std::move(name), std::forward<F>(body)).detach();
  } catch (const std::system_error& e) {
    return error(e.what());
  }
  return {};
}

}  // namespace

std::string TermMessage::json() const {
  core::json::Writer writer;
  writer.begin_object();
  writer.key("type");
  if (type == Type::data) {
    writer.string("data");
    writer.key("data");
    writer.string(data);
  } else {
    writer.string("exit");
  }
  writer.end_object();
  return writer.take();
}

Result<ProcessTree> ProcessTree::adopt(pid_t pid) {
  if (static_cast<std::int32_t>(pid) < 2) return error("invalid pid");
  return ProcessTree(pid);
}

ProcessTree::~ProcessTree() {
  if (group_ < 2) return;
  (void)::killpg(group_, SIGKILL);
  // An interactive shell puts each background job into a process group of its
  // own, still in the tab's session (whose id is the leader's pid): those go
  // too, or closing a tab would leave its jobs running. The kernel keeps a
  // session's id from being reused while any member lives.
  for (const pid_t member : detail::session_members(group_)) (void)::kill(member, SIGKILL);
}

std::vector<std::string> child_environment(
    const std::vector<std::string>& inherited, const std::string& path, bool is_private,
    const std::vector<std::pair<std::string, std::string>>& extra) {
  std::vector<std::pair<std::string, std::string>> set = {{"PATH", path}};
  if (is_private) set.emplace_back("CLAUDE_CODE_SKIP_PROMPT_HISTORY", "1");
  set.emplace_back("TERM", "xterm-256color");
  set.emplace_back("COLORTERM", "truecolor");
  set.emplace_back("TERM_PROGRAM", "Brisvale");
  for (const auto& e : extra) set.push_back(e);
  std::vector<std::string> out;
  for (const std::string& entry : inherited) {
    const std::string_view name = var_name(entry);
    if (is_claude_code_var(name)) continue;
    const bool replaced =
        std::any_of(set.begin(), set.end(), [&](const auto& s) { return s.first == name; });
    if (!replaced) out.push_back(entry);
  }
  for (const auto& [name, value] : set) out.push_back(name + "=" + value);
  return out;
}

Result<std::shared_ptr<Session>> spawn(const SpawnOptions& options) {
  // 1. Folder.
  fs::path cwd;
  if (options.cwd) {
    cwd = *options.cwd;
  } else if (auto home = core::paths::home_dir(core::env::system_env())) {
    cwd = *home;
  } else {
    return error("no home folder");
  }
  // 2. The terminal, at least 2 x 10.
  auto pair = detail::open_pty(std::max<std::uint16_t>(options.rows, 2),
                               std::max<std::uint16_t>(options.cols, 10));
  if (!pair.has_value()) return error("open pseudo console: " + pair.error());
  // 3. The command.
  BV_ASSIGN_OR_RETURN(shell::PtyCommand command, shell::command(options.shell, options.line));
  // 4. The environment.
  std::vector<std::string> inherited;
  for (char** var = environ; var != nullptr && *var != nullptr; ++var) inherited.emplace_back(*var);
  detail::ChildSpec spec{
      .program = command.program,
      .argv = {command.program.string()},
      .env = child_environment(inherited, env_path::search_path(), options.is_private, command.env),
      .cwd = cwd};
  spec.argv.insert(spec.argv.end(), command.args.begin(), command.args.end());
  // 5. Start the child; our handle of the slave side goes right after.
  Result<pid_t> pid = detail::start_child(pair->slave.get(), spec);
  pair->slave.reset();
  if (!pid.has_value()) {
    return error("start " + std::string(shell::label(options.shell)) + ": " + pid.error());
  }
  // 6. The process tree.
  std::optional<ProcessTree> tree;
  if (Result<ProcessTree> adopted = ProcessTree::adopt(*pid); adopted.has_value()) {
    tree.emplace(std::move(*adopted));
  } else if (logging::enabled()) {
    logging::write("lumivar: process tree not adopted: {}", adopted.error());
  }
  // From here on a failure ends the started child: its group is killed with
  // the tree, and the child reaped.
  auto fail = [&](std::string text) -> Result<std::shared_ptr<Session>> {
    tree.reset();
    int status = 0;
    while (::waitpid(*pid, &status, 0) < 0 && errno == EINTR) {
    }
    return error(std::move(text));
  };
  // 7. Input.
  Result<core::UniqueFd> writer = duplicate(pair->master.get());
  if (!writer.has_value()) return fail("terminal input: " + writer.error());
  auto queue = std::make_shared<detail::InputQueue>();
  if (Status started = start_thread(
          "lumivar-writer-" + options.id,
          [queue, fd = std::make_shared<core::UniqueFd>(std::move(*writer))]() mutable {
            writer_loop(queue, std::move(*fd));
          });
      !started.has_value()) {
    return fail("writer thread: " + started.error());
  }
  // 8. Output.
  Result<core::UniqueFd> reader = duplicate(pair->master.get());
  if (!reader.has_value()) {
    queue->close();
    return fail("terminal output: " + reader.error());
  }
  // 9. The session.
  std::shared_ptr<Session> session(new Session());
  session->id_ = options.id;
  session->cwd_ = cwd;
  session->pid_ = *pid;
  session->started_ = Clock::now();
  session->last_output_ = session->started_;
  session->private_ = options.is_private;
  session->agent_ = options.agent;
  session->shell_ = options.shell;
  session->input_ = queue;
  session->master_ = std::move(pair->master);
  session->pidfd_.reset(detail::open_pidfd(*pid));
  if (tree) session->tree_.emplace(std::move(*tree));
  tree.reset();
  // 10. and 11. The reader and wait threads.
  auto end_session = [&](std::string text) -> Result<std::shared_ptr<Session>> {
    {
      std::lock_guard lock(session->input_mutex_);
      if (session->input_) session->input_->close();
      session->input_.reset();
    }
    {
      std::lock_guard lock(session->tree_mutex_);
      session->tree_.reset();
    }
    int status = 0;
    while (::waitpid(*pid, &status, 0) < 0 && errno == EINTR) {
    }
    return error(std::move(text));
  };
  if (Status started = start_thread(
          "lumivar-reader-" + options.id,
          [session, fd = std::make_shared<core::UniqueFd>(std::move(*reader))]() mutable {
            reader_loop(session, std::move(*fd));
          });
      !started.has_value()) {
    return end_session("reader thread: " + started.error());
  }
  if (Status started = start_thread(
          "lumivar-wait-" + options.id,
          [session, child = *pid] { wait_loop(session, child, &Session::mark_exited); });
      !started.has_value()) {
    return end_session("wait thread: " + started.error());
  }
  return session;
}

Session::~Session() = default;

void Session::mark_exited() {
  exited_.store(true);
  {
    std::lock_guard lock(input_mutex_);
    if (input_) input_->close();
    input_.reset();
  }
  {
    std::lock_guard lock(master_mutex_);
    master_.reset();
  }
  {
    std::lock_guard lock(tree_mutex_);
    tree_.reset();
  }
  emit_exit();
}

Status Session::write(std::string_view bytes) {
  std::lock_guard lock(input_mutex_);
  if (!input_ || !input_->push(std::string(bytes))) return error(std::string(exited_text));
  return {};
}

Status Session::resize(std::uint16_t rows, std::uint16_t cols) {
  std::lock_guard lock(master_mutex_);
  if (!master_.is_open()) return error(std::string(exited_text));
  Status sized = detail::set_size(master_.get(), std::max<std::uint16_t>(rows, 2),
                                  std::max<std::uint16_t>(cols, 10));
  if (!sized.has_value()) return error("resize: " + sized.error());
  return {};
}

Attached Session::attach(Sink sink) {
  std::lock_guard lock(output_mutex_);
  {
    std::lock_guard sink_lock(sink_mutex_);
    sink_ = std::make_shared<Sink>(std::move(sink));
  }
  Attached out;
  for (const std::string& chunk : output_) out.scrollback += chunk;
  out.view = view_.fetch_add(1) + 1;
  out.exited = exited_.load();
  return out;
}

void Session::detach(std::optional<std::uint64_t> view) {
  std::lock_guard lock(output_mutex_);
  if (!view || *view == view_.load()) {
    std::lock_guard sink_lock(sink_mutex_);
    sink_.reset();
  }
}

void Session::kill() {
  {
    std::lock_guard lock(input_mutex_);
    if (input_) input_->close();
    input_.reset();
  }
  {
    std::lock_guard lock(killer_mutex_);
    if (pid_) {
      Status hung_up = detail::send_signal(pidfd_.get(), *pid_, SIGHUP);
      if (!hung_up.has_value() && logging::enabled()) {
        logging::write("lumivar: shell kill: {}", hung_up.error());
      }
    }
  }
  std::lock_guard lock(tree_mutex_);
  tree_.reset();
}

TermInfo Session::info() const {
  TermInfo out;
  out.id = id_;
  out.shell = std::string(shell::label(shell_));
  out.agent = agent_;
  out.cwd = core::utf8::to_valid(cwd_.native());
  out.exited = exited_.load();
  out.is_private = private_;
  std::lock_guard title_lock(title_mutex_);
  out.title = title_;
  std::lock_guard origin_lock(origin_mutex_);
  out.origin = origin_;
  return out;
}

std::string Session::recent_output(std::size_t max_bytes) const {
  std::lock_guard lock(output_mutex_);
  std::size_t total = 0;
  auto first = output_.end();
  while (first != output_.begin() && total < max_bytes) {
    --first;
    total += first->size();
  }
  std::string joined;
  for (auto it = first; it != output_.end(); ++it) joined += *it;
  if (joined.size() <= max_bytes) return joined;
  std::size_t cut = joined.size() - max_bytes;
  while (cut < joined.size() && (static_cast<unsigned char>(joined[cut]) & 0xC0) == 0x80) ++cut;
  return joined.substr(cut);
}

std::chrono::steady_clock::duration Session::quiet_for() const {
  std::lock_guard lock(last_output_mutex_);
  return Clock::now() - last_output_;
}

std::chrono::steady_clock::time_point Session::last_output() const {
  std::lock_guard lock(last_output_mutex_);
  return last_output_;
}

void Session::set_title(std::string title) {
  std::lock_guard lock(title_mutex_);
  title_ = std::move(title);
}

void Session::set_origin(std::optional<std::string> origin) {
  std::lock_guard lock(origin_mutex_);
  origin_ = std::move(origin);
}

bool Session::paste_on() const {
  std::lock_guard lock(paste_mutex_);
  return paste_.on;
}

void Session::emit_output(const std::string& chunk) {
  std::lock_guard lock(output_mutex_);
  {
    std::lock_guard last_lock(last_output_mutex_);
    last_output_ = Clock::now();
  }
  if (output_.empty() && logging::enabled()) {
    logging::write("[LumivarTiming] term.first_output tab_age_ms={}", whole_ms_since(started_));
  }
  bool switched_on = false;
  {
    std::lock_guard paste_lock(paste_mutex_);
    switched_on = track_paste(paste_, chunk);
  }
  if (switched_on && logging::enabled()) {
    logging::write("[LumivarTiming] term.paste_on tab_age_ms={}", whole_ms_since(started_));
  }
  std::shared_ptr<Sink> sink;
  {
    std::lock_guard sink_lock(sink_mutex_);
    sink = sink_;
  }
  if (sink) {
    (*sink)(TermMessage{TermMessage::Type::data, chunk});
  } else if (chunk.find(cursor_position_request) != std::string::npos) {
    // A program asking where the cursor is would otherwise wait for an answer
    // no view gives.
    (void)write(cursor_position_answer);
  }
  output_.push_back(chunk);
  if (output_.size() > replay_chunks) output_.pop_front();
}

void Session::emit_exit() {
  std::lock_guard lock(output_mutex_);
  std::lock_guard sink_lock(sink_mutex_);
  if (sink_) (*sink_)(TermMessage{TermMessage::Type::exit, {}});
}

}  // namespace lumivar::term
