/*
 * Serves the probe's socket from one background thread. start() prepares the socket and a wake
 * pipe and hands both to a Server, whose thread accepts a peer, checks its uid, cuts its bytes
 * into lines and answers each before taking the next. Page work is posted to the main thread, and
 * the serving thread waits on a shared Pending for the result. Destruction wakes the thread
 * through the pipe, abandons the page call in progress, and joins before it closes the
 * descriptors.
 */
#if BRISVALE_DEV_BUILD
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <utility>

#include "core/encoding.h"
#include "logging/logging.h"
#include "platform/dev_probe/detail/page_ops.h"
#include "platform/dev_probe/detail/protocol.h"
#include "platform/dev_probe/dev_probe.h"

namespace platform::dev_probe {

namespace {

namespace fs = std::filesystem;
using detail::error_line;
using detail::ok_line;

constexpr std::string_view log_tag = "[probe]";
// A request line longer than this ends the connection.
constexpr std::size_t max_request = 4u << 20;

std::string errno_text(std::string_view what) {
  return std::string(what) + ": " + std::strerror(errno);
}

// One page call's answer, handed from the main thread to the serving thread.
struct Pending {
  std::mutex mutex;
  std::condition_variable changed;
  std::optional<Result<std::string>> answer;
  // Set when the probe stops, to end the wait without an answer.
  bool abandoned = false;

  void set(Result<std::string> value) {
    {
      std::lock_guard lock(mutex);
      // The first answer wins; later ones are dropped.
      if (answer.has_value()) return;
      answer = std::move(value);
    }
    changed.notify_all();
  }
  void abandon() {
    {
      std::lock_guard lock(mutex);
      abandoned = true;
    }
    changed.notify_all();
  }
};

class Server final : public Probe {
 public:
  // Takes over the listener and both pipe ends. The thread starts in the body, not the initializer
  // list, so that serve() finds every member already constructed.
  Server(std::shared_ptr<desktop::Desktop> desktop, Options options, int listener, int wake_read,
         int wake_write)
      : desktop_(std::move(desktop)),
        options_(std::move(options)),
        listener_(listener),
        wake_read_(wake_read),
        wake_write_(wake_write) {
    thread_ = std::thread([this] { serve(); });
  }

  ~Server() override {
    const char byte = 'x';
    (void)!::write(wake_write_, &byte, 1);
    {
      // page_call() checks stopping_ and publishes current_ under this same mutex. A call
      // therefore either sees the flag and gives up, or is already in current_ and is abandoned
      // here; neither sits out the full call_limit.
      std::lock_guard lock(mutex_);
      stopping_ = true;
      if (current_) current_->abandon();
    }
    // The join comes before the closes because the thread still polls these descriptors; a closed
    // number could be reused by another part of the process.
    thread_.join();
    ::close(listener_);
    ::close(wake_read_);
    ::close(wake_write_);
    std::error_code ignored;
    fs::remove(options_.socket_path, ignored);
  }

  const fs::path& socket_path() const override { return options_.socket_path; }

 private:
  // Waits until `fd` is readable; false when the probe is stopping.
  bool wait_readable(int fd) const {
    // The wake byte is never read, so the pipe stays readable once written: the wait inside
    // converse() ends first, then the one in serve(). The pipe is also checked ahead of `fd`, so
    // stopping wins over waiting input. A hang-up on `fd` counts as readable and shows up in the
    // following recv().
    pollfd fds[2] = {{fd, POLLIN, 0}, {wake_read_, POLLIN, 0}};
    for (;;) {
      const int ready = ::poll(fds, 2, -1);
      if (ready < 0 && errno == EINTR) continue;
      if (ready < 0 || (fds[1].revents & POLLIN) != 0) return false;
      return true;
    }
  }

  void serve() {
    while (wait_readable(listener_)) {
      const int peer = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      if (peer < 0) {
        if (errno == EINTR || errno == ECONNABORTED) continue;
        logging::write("{} accept failed: {}", log_tag, std::strerror(errno));
        continue;
      }
      converse(peer);
      ::close(peer);
    }
  }

  // Loops because send() may take only part of the text. MSG_NOSIGNAL turns a vanished peer into
  // an error instead of a SIGPIPE that would end the process; the rest of the text is then
  // dropped.
  static void send_all(int fd, std::string_view text) {
    while (!text.empty()) {
      const ssize_t sent = ::send(fd, text.data(), text.size(), MSG_NOSIGNAL);
      if (sent < 0 && errno == EINTR) continue;
      if (sent <= 0) return;
      text.remove_prefix(static_cast<std::size_t>(sent));
    }
  }

  void converse(int peer) {
    // The uid is checked before any byte of the peer's input is read.
    ucred cred{};
    socklen_t size = sizeof cred;
    if (::getsockopt(peer, SOL_SOCKET, SO_PEERCRED, &cred, &size) != 0) {
      send_all(peer, error_line(errno_text("cannot read the peer's credentials")));
      return;
    }
    if (cred.uid != options_.allowed_uid) {
      logging::write("{} refused a connection of uid {}", log_tag, cred.uid);
      send_all(peer, error_line("refused: the probe serves only its own user"));
      return;
    }
    std::string buffer;
    char chunk[65536];
    while (wait_readable(peer)) {
      const ssize_t got = ::recv(peer, chunk, sizeof chunk, 0);
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) return;
      buffer.append(chunk, static_cast<std::size_t>(got));
      std::size_t end;
      // One read may hold several requests or part of one: after `A\nB\nC`, A and B are answered
      // in order and C stays in the buffer until its newline arrives. An unfinished line is
      // discarded when the peer closes.
      while ((end = buffer.find('\n')) != std::string::npos) {
        const std::string line = buffer.substr(0, end);
        buffer.erase(0, end + 1);
        send_all(peer, answer(line));
      }
      // Measured after the complete lines are taken out, so only an unfinished line counts. The
      // limit is 4 << 20 = 4194304 bytes, which bounds what a peer that sends no newline can make
      // the buffer hold.
      if (buffer.size() > max_request) {
        send_all(peer, error_line("the request is too long"));
        return;
      }
    }
  }

  std::string answer(std::string_view line) {
    Result<detail::Request> request = detail::parse_request(line);
    if (!request.has_value()) return error_line(request.error());
    switch (request->op) {
      case detail::Op::labels:
        return labels();
      case detail::Op::eval:
      case detail::Op::snapshot:
        return page_call(std::move(*request));
    }
    return error_line("unknown op");
  }

  std::string labels() {
    Result<std::string> listed = desktop_->call_on_main([this] {
      nlohmann::json windows = nlohmann::json::array();
      for (const std::string& label : desktop_->window_labels()) {
        const auto info = desktop_->find_window(label);
        // A label without window information is left out rather than failing the whole list.
        if (!info.has_value()) continue;
        windows.push_back(
            {{"label", label}, {"visible", info->visible}, {"webviews", info->webview_labels}});
      }
      return windows.dump();
    });
    if (!listed.has_value()) return error_line(listed.error());
    return ok_line("windows", *listed);
  }

  // Runs one eval or snapshot and blocks the serving thread until it is answered, abandoned or out
  // of time.
  std::string page_call(detail::Request request) {
    auto pending = std::make_shared<Pending>();
    {
      std::lock_guard lock(mutex_);
      if (stopping_) return error_line("the probe is stopping");
      current_ = pending;
    }
    // The lambda holds its own references to the desktop and `pending`, and a copy of the request,
    // but not `this`. A page that answers after the time limit, or after the Server is gone, then
    // still writes to a live object that nobody reads.
    const bool posted = desktop_->post_to_main([desktop = desktop_, pending, request] {
      void* view = desktop->native_webview(request.label);
      if (view == nullptr) {
        pending->set(error("webview `" + request.label + "` not found"));
        return;
      }
      if (request.op == detail::Op::eval) {
        detail::evaluate(view, request.script,
                         [pending](Result<std::string> value) { pending->set(std::move(value)); });
        return;
      }
      detail::snapshot(view, [pending](Result<std::vector<std::uint8_t>> png) {
        if (!png.has_value()) return pending->set(error(png.error()));
        pending->set(nlohmann::json(core::encoding::base64_encode(*png)).dump());
      });
    });
    // Nothing will run on the main thread in this case, so the answer is set here and the wait
    // below returns at once.
    if (!posted) pending->set(error(std::string(desktop::loop_ended_text)));
    std::unique_lock lock(pending->mutex);
    // False means the limit passed with neither an answer nor an abandon. True without an answer
    // therefore means the probe is stopping, which is how the two error texts are told apart.
    const bool answered = pending->changed.wait_for(lock, options_.call_limit, [&] {
      return pending->answer.has_value() || pending->abandoned;
    });
    std::string out;
    if (!pending->answer.has_value()) {
      out = error_line(answered ? "the probe is stopping" : "timed out");
    } else if (!pending->answer->has_value()) {
      out = error_line(pending->answer->error());
    } else {
      // The first `*` opens the optional, the second the Result. Both operations deliver JSON
      // text, as ok_line() requires.
      out = ok_line(request.op == detail::Op::eval ? "value" : "png", **pending->answer);
    }
    // The destructor locks mutex_ and then, in abandon(), the Pending's mutex. Holding this lock
    // while taking mutex_ would reverse that order and could deadlock.
    lock.unlock();
    std::lock_guard guard(mutex_);
    current_.reset();
    return out;
  }

  std::shared_ptr<desktop::Desktop> desktop_;
  Options options_;
  int listener_;
  int wake_read_;
  int wake_write_;
  std::mutex mutex_;
  bool stopping_ = false;
  std::shared_ptr<Pending> current_;
  std::thread thread_;
};

}  // namespace

Result<std::optional<fs::path>> socket_path_from_env(const core::env::Env& env,
                                                     const std::optional<fs::path>& runtime_dir) {
  const std::optional<std::string> value = env.get(socket_variable);
  if (!value.has_value() || value->empty()) return std::optional<fs::path>();
  // Tested before the absolute-path check, which would reject `1`. With a runtime folder of
  // /run/user/1000 the result is /run/user/1000/brisvale-probe.sock.
  if (*value == "1") {
    if (!runtime_dir.has_value()) return std::optional<fs::path>();
    return std::optional<fs::path>(*runtime_dir / default_socket_name);
  }
  if (!value->starts_with('/')) {
    return error(std::string(socket_variable) + " must be an absolute path or 1");
  }
  return std::optional<fs::path>(fs::path(*value));
}

Result<std::unique_ptr<Probe>> start(std::shared_ptr<desktop::Desktop> desktop, Options options) {
  const std::string path = options.socket_path.string();
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // The terminating zero must fit as well, hence `>=`: with Linux's 108-byte sun_path, the longest
  // accepted path has 107 bytes.
  if (path.empty() || path.size() >= sizeof address.sun_path) {
    return error("the socket path `" + path + "` is empty or too long");
  }
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  struct stat existing {};
  // lstat() judges a symbolic link itself, not its target, so a link at the path is refused even
  // when it leads to a socket.
  if (::lstat(path.c_str(), &existing) == 0) {
    if (!S_ISSOCK(existing.st_mode)) return error("`" + path + "` exists and is not a socket");
    if (::unlink(path.c_str()) != 0) return error(errno_text("cannot replace `" + path + "`"));
  }
  const int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listener < 0) return error(errno_text("cannot make the socket"));
  // Nobody can connect before listen(), so the mode is set in between.
  if (::bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
      ::chmod(path.c_str(), S_IRUSR | S_IWUSR) != 0 || ::listen(listener, 4) != 0) {
    // The text is built first because close() and unlink() may overwrite errno.
    std::string failure = errno_text("cannot listen on `" + path + "`");
    ::close(listener);
    ::unlink(path.c_str());
    return error(std::move(failure));
  }
  int wake[2];
  if (::pipe2(wake, O_CLOEXEC) != 0) {
    std::string failure = errno_text("cannot make the wake pipe");
    ::close(listener);
    ::unlink(path.c_str());
    return error(std::move(failure));
  }
  logging::write("{} listening on {}", log_tag, path);
  return std::unique_ptr<Probe>(
      std::make_unique<Server>(std::move(desktop), std::move(options), listener, wake[0], wake[1]));
}

}  // namespace platform::dev_probe
#endif
