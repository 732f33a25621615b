/*
 * Uses a non-blocking file lock to decide whether this process is the primary or a later launch.
 * acquire() checks the folder and tries the lock, then either binds the socket and returns a
 * Primary or passes the launch to hand_over(). Connections can queue in the kernel as soon as
 * acquire() has succeeded, but they are answered once Primary::listen() has started the thread
 * that runs serve(). A hand-over is the bytes of encode(), ended by the sender closing its sending
 * side and answered with one byte.
 */
#include "platform/desktop/single_instance.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <system_error>
#include <thread>
#include <utility>

#include "core/file_modes.h"
#include "core/thread_name.h"
#include "core/unique_fd.h"
#include "logging/logging.h"

namespace platform::desktop::single_instance {
namespace fs = std::filesystem;
namespace {

constexpr std::string_view log_tag = "[single-instance]";
// The length is spelled out because the sixth byte is a NUL, which a view built from the bare
// literal would leave off.
constexpr std::string_view magic{"BVSI1\0", 6};
// This file stays behind when a primary ends: the lock on it counts, not its existence. Removing
// it could let two processes each lock a different file of the same name.
constexpr const char* lock_name = "single-instance.lock";
constexpr const char* socket_name = "single-instance.sock";
// A hand-over is a command line; anything larger is not one of ours.
constexpr std::size_t max_handover_bytes = 1 << 20;
// How long the listener waits for a connected peer to finish sending.
constexpr std::chrono::milliseconds peer_read_timeout{2000};
// The primary's answer once it has the whole hand-over.
constexpr char ack_byte = 'k';

std::string errno_text(int err) { return std::strerror(err); }

using Fd = core::UniqueFd;

void set_timeout(int fd, int option, std::chrono::milliseconds timeout) {
  timeval tv{};
  // Splits the time into whole seconds and microseconds: 2345 ms becomes 2 s and 345000 us. A
  // result of zero would mean no timeout at all to the socket.
  tv.tv_sec = static_cast<time_t>(timeout.count() / 1000);
  tv.tv_usec = static_cast<suseconds_t>((timeout.count() % 1000) * 1000);
  (void)::setsockopt(fd, SOL_SOCKET, option, &tv, sizeof tv);
}

Result<sockaddr_un> socket_address(const fs::path& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string& text = path.native();
  // The path must leave room for its final NUL, which the copy below includes. With Linux's
  // 108-byte sun_path the longest accepted path is 107 bytes.
  if (text.size() >= sizeof address.sun_path) {
    return error(fmt::format("socket path too long: {}", text));
  }
  std::memcpy(address.sun_path, text.c_str(), text.size() + 1);
  return address;
}

// The user on the other end of a connected unix socket.
Result<uid_t> peer_uid(int fd) {
  // The kernel fills in these credentials, so they do not depend on anything the peer sends.
  ucred credentials{};
  socklen_t length = sizeof credentials;
  if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0) {
    return error(fmt::format("cannot identify the peer: {}", errno_text(errno)));
  }
  return credentials.uid;
}

// The private folder: created 0700 when missing; refused unless it is a real
// folder of `owner`; its mode narrowed to 0700 when it is ours but wider.
Status prepare_folder(const fs::path& folder, uid_t owner) {
  // An existing entry is no error here; the checks below decide whether it may be used.
  if (::mkdir(folder.c_str(), core::private_dir_mode) != 0 && errno != EEXIST) {
    return error(fmt::format("cannot create {}: {}", folder.string(), errno_text(errno)));
  }
  struct stat st {};
  // lstat() does not follow a symbolic link, so a link to a folder fails the folder test even when
  // its target belongs to the user.
  if (::lstat(folder.c_str(), &st) != 0) {
    return error(fmt::format("cannot read {}: {}", folder.string(), errno_text(errno)));
  }
  if (!S_ISDIR(st.st_mode) || st.st_uid != owner) {
    return error(fmt::format("refusing {}: not a private folder of this user", folder.string()));
  }
  // Any permission for group or others counts as too wide: 0755 & 0077 is 0055, so the mode is
  // changed, while 0700 gives 0 and is left as it is.
  if ((st.st_mode & 0077) != 0 && ::chmod(folder.c_str(), core::private_dir_mode) != 0) {
    return error(fmt::format("cannot make {} private: {}", folder.string(), errno_text(errno)));
  }
  return {};
}

Result<Fd> open_lock(const fs::path& path, uid_t owner) {
  // O_NOFOLLOW makes a symbolic link fail to open. O_CLOEXEC matters for the lock itself: an
  // flock() belongs to the open file, so a started program that inherited the descriptor could
  // keep the lock after the primary has ended.
  Fd fd(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, core::private_file_mode));
  if (!fd.is_open()) {
    return error(fmt::format("cannot open {}: {}", path.string(), errno_text(errno)));
  }
  struct stat st {};
  // Checks the file that was opened rather than the path, which could name something else by now.
  if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != owner) {
    return error(fmt::format("refusing {}: not a lock file of this user", path.string()));
  }
  return fd;
}

// What is at the socket path: nothing, a socket of ours, or something refused.
enum class PathState { absent, own_socket };
// own_socket says nothing about a listener: the socket may be live, not listening yet, or left
// over. The callers find out by connecting or by holding the lock.
Result<PathState> check_socket_path(const fs::path& path, uid_t owner) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) {
    if (errno == ENOENT) return PathState::absent;
    return error(fmt::format("cannot read {}: {}", path.string(), errno_text(errno)));
  }
  if (!S_ISSOCK(st.st_mode) || st.st_uid != owner) {
    return error(fmt::format("refusing {}: not a socket of this user", path.string()));
  }
  return PathState::own_socket;
}

Status write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    // send() may take fewer bytes than offered, so the loop continues with the rest. MSG_NOSIGNAL
    // turns a vanished peer into an error return instead of a SIGPIPE, which would by default end
    // the process.
    const ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return error(errno_text(errno));
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

// Reads until the peer closes its sending side; fails on a timeout or overflow.
Result<std::string> read_all(int fd) {
  std::string out;
  char buffer[4096];
  for (;;) {
    const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return error(errno_text(errno));
    if (n == 0) return out;
    out.append(buffer, static_cast<std::size_t>(n));
    // Checked after each piece, so memory use stays within one 4096-byte buffer of the limit;
    // exactly 1048576 bytes still pass.
    if (out.size() > max_handover_bytes) return error("hand-over too large");
  }
}

// The second launch's side: connect (retrying while the primary is not
// listening yet), check the listener's user, send, wait for the answer.
Status hand_over(const fs::path& socket_path, uid_t owner, const Launch& launch,
                 std::chrono::milliseconds timeout) {
  BV_ASSIGN_OR_RETURN(const sockaddr_un address, socket_address(socket_path));
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  Fd fd;
  // Each round checks the path again, since the primary may create or replace the socket
  // meanwhile. The deadline is tested after the attempt, so even a zero timeout gets one try.
  for (;;) {
    BV_ASSIGN_OR_RETURN(const PathState state, check_socket_path(socket_path, owner));
    if (state == PathState::own_socket) {
      fd = Fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
      if (!fd.is_open()) return error(fmt::format("cannot create a socket: {}", errno_text(errno)));
      if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) {
        break;
      }
      const int err = errno;
      // ECONNREFUSED means a socket without a listener, and ENOENT one that vanished after the
      // check. Both can occur while a primary starts, so they are retried; other errors end the
      // attempt.
      if (err != ECONNREFUSED && err != ENOENT) {
        return error(fmt::format("cannot reach the running instance: {}", errno_text(err)));
      }
    }
    if (std::chrono::steady_clock::now() >= deadline) {
      return error("the running instance does not answer");
    }
    // The primary holds the lock but has not bound or listened yet.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  // The path check and connect() are separate steps, so the listener's own user is checked as
  // well, before any byte of the launch is sent.
  BV_ASSIGN_OR_RETURN(const uid_t uid, peer_uid(fd.get()));
  if (uid != owner) {
    return error(
        fmt::format("refusing {}: its listener belongs to another user", socket_path.string()));
  }
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
      deadline - std::chrono::steady_clock::now());
  // The time spent connecting is taken off. The floor of 100 ms keeps a used-up deadline from
  // giving a zero, which would switch the timeout off, or a negative value.
  set_timeout(fd.get(), SO_RCVTIMEO, std::max(left, std::chrono::milliseconds(100)));
  set_timeout(fd.get(), SO_SNDTIMEO, std::max(left, std::chrono::milliseconds(100)));
  if (Status sent = write_all(fd.get(), encode(launch)); !sent.has_value()) {
    return error(fmt::format("cannot hand over the launch: {}", sent.error()));
  }
  (void)::shutdown(fd.get(), SHUT_WR);
  // Closing the sending side above is what lets the primary's read_all() return; without it the
  // primary would wait for more until its own timeout.
  char answer = 0;
  ssize_t n = 0;
  do {
    n = ::recv(fd.get(), &answer, 1, 0);
  } while (n < 0 && errno == EINTR);
  // n is 0 when the primary closed the connection without an answer and -1 on a timeout or error;
  // all of these count as not taken.
  if (n != 1 || answer != ack_byte) return error("the running instance did not take the launch");
  return {};
}

}  // namespace

// Every field ends in a NUL, the last one too. The folder "/home/u" with the arguments "app" and
// "x" gives 6 + 8 + 4 + 2 = 20 bytes. A field must not hold a NUL itself, or decode() would split
// it in two.
std::string encode(const Launch& launch) {
  std::string out(magic);
  out += launch.working_dir;
  out.push_back('\0');
  for (const std::string& arg : launch.args) {
    out += arg;
    out.push_back('\0');
  }
  return out;
}

// Reverses encode(): the first field is the working directory, the rest are the arguments. Empty
// fields are kept, so an empty argument does not shift the ones after it.
Result<Launch> decode(std::string_view bytes) {
  if (!bytes.starts_with(magic)) return error("not a hand-over");
  bytes.remove_prefix(magic.size());
  std::vector<std::string> fields;
  while (!bytes.empty()) {
    const std::size_t end = bytes.find('\0');
    // Bytes after the last NUL mean the sender was cut off, so the whole hand-over is refused
    // rather than a shortened argument accepted.
    if (end == std::string_view::npos) return error("truncated hand-over");
    fields.emplace_back(bytes.substr(0, end));
    bytes.remove_prefix(end + 1);
  }
  if (fields.empty()) return error("truncated hand-over");
  Launch launch;
  launch.working_dir = std::move(fields.front());
  launch.args.assign(std::make_move_iterator(fields.begin() + 1),
                     std::make_move_iterator(fields.end()));
  return launch;
}

// Lives on the heap at a fixed address, because the listener thread keeps a plain pointer to it;
// ~Primary() joins the thread before this is freed.
struct Primary::Impl {
  fs::path socket_path;
  uid_t owner = 0;
  Fd lock;       // held (flock) for the primary's whole life
  Fd listener;   // bound and listening
  Fd wake_read;  // the destructor writes to wake_write to stop the thread
  Fd wake_write;
  std::thread thread;

  // The listener thread: one connection at a time, until woken.
  void serve(const SecondLaunchHandler& handler) {
    for (;;) {
      // Waits without a time limit on both descriptors; the wake pipe is how the destructor gets
      // the thread out of poll().
      pollfd fds[2] = {{listener.get(), POLLIN, 0}, {wake_read.get(), POLLIN, 0}};
      const int ready = ::poll(fds, 2, -1);
      if (ready < 0 && errno == EINTR) continue;
      // The wake pipe is looked at before the listener, so a stop wins over connections still in
      // the queue.
      if (ready < 0 || (fds[1].revents & (POLLIN | POLLHUP)) != 0) return;
      if ((fds[0].revents & POLLIN) == 0) continue;
      Fd peer(::accept4(listener.get(), nullptr, nullptr, SOCK_CLOEXEC));
      if (!peer.is_open()) continue;
      Result<uid_t> uid = peer_uid(peer.get());
      // Checked before reading, so another user's process cannot occupy the thread by sending
      // slowly.
      if (!uid.has_value() || *uid != owner) {
        logging::write("{} refused a connection from another user", log_tag);
        continue;
      }
      set_timeout(peer.get(), SO_RCVTIMEO, peer_read_timeout);
      set_timeout(peer.get(), SO_SNDTIMEO, peer_read_timeout);
      Result<std::string> bytes = read_all(peer.get());
      if (!bytes.has_value()) {
        logging::write("{} hand-over not received: {}", log_tag, bytes.error());
        continue;
      }
      Result<Launch> launch = decode(*bytes);
      if (!launch.has_value()) {
        logging::write("{} hand-over refused: {}", log_tag, launch.error());
        continue;
      }
      (void)write_all(peer.get(), std::string_view(&ack_byte, 1));
      // The answer goes out and the connection closes before the handler runs, so the second
      // launch can end without waiting for it. The answer therefore means received and decoded,
      // not handled. Further launches wait in the queue until the handler returns.
      peer.reset();
      handler(std::move(*launch));
    }
  }
};

Primary::Primary(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

// The order matters: stop the thread first, as it uses the listener, then remove the socket, and
// release the lock last. If listen() never started a thread, the first step is skipped. The join
// also waits for a hand-over in progress, its handler included.
Primary::~Primary() {
  if (impl_->thread.joinable()) {
    const char stop = 's';
    (void)::write(impl_->wake_write.get(), &stop, 1);
    impl_->thread.join();
  }
  impl_->listener.reset();
  // Removed while the lock is still held, so no new primary's socket is removed.
  (void)::unlink(impl_->socket_path.c_str());
  impl_->lock.reset();
}

const fs::path& Primary::socket_path() const { return impl_->socket_path; }

Status Primary::listen(SecondLaunchHandler handler) {
  // A joinable thread marks that listening has begun. When the start below fails it stays
  // unjoinable, so listen() may be called again.
  if (impl_->thread.joinable()) return error("already listening");
  int pipe_fds[2];
  if (::pipe2(pipe_fds, O_CLOEXEC) != 0) {
    return error(fmt::format("cannot create a pipe: {}", errno_text(errno)));
  }
  impl_->wake_read = Fd(pipe_fds[0]);
  impl_->wake_write = Fd(pipe_fds[1]);
  try {
    impl_->thread = core::thread_name::spawn(
        "single-instance",
        [impl = impl_.get(), handler = std::move(handler)] { impl->serve(handler); });
  } catch (const std::system_error& e) {
    return error(fmt::format("cannot start the listener: {}", e.what()));
  }
  return {};
}

Result<std::variant<std::unique_ptr<Primary>, Forwarded>> acquire(const Options& options,
                                                                  const Launch& launch) {
  if (options.runtime_dir.empty() || !options.runtime_dir.is_absolute()) {
    return error("no runtime folder (XDG_RUNTIME_DIR)");
  }
  const uid_t owner = options.owner.value_or(::geteuid());
  const fs::path folder = options.runtime_dir / options.folder_name;
  // Comes before the lock and socket are touched, since both are created inside this folder.
  BV_TRY(prepare_folder(folder, owner));
  const fs::path socket_path = folder / socket_name;
  BV_ASSIGN_OR_RETURN(Fd lock, open_lock(folder / lock_name, owner));

  int locked = 0;
  do {
    // Does not wait: a lock held elsewhere gives EWOULDBLOCK at once, which is the sign that a
    // primary is running and this launch should be handed over.
    locked = ::flock(lock.get(), LOCK_EX | LOCK_NB);
  } while (locked != 0 && errno == EINTR);
  if (locked != 0) {
    if (errno != EWOULDBLOCK) {
      return error(
          fmt::format("cannot lock {}: {}", (folder / lock_name).string(), errno_text(errno)));
    }
    BV_TRY(hand_over(socket_path, owner, launch, options.handover_timeout));
    return Forwarded{};
  }

  // We hold the lock: whatever socket is there was left by a primary that died.
  BV_ASSIGN_OR_RETURN(const PathState state, check_socket_path(socket_path, owner));
  // bind() fails on a path that already exists, so the leftover must go first. Doing this without
  // the lock could remove a running primary's socket.
  if (state == PathState::own_socket && ::unlink(socket_path.c_str()) != 0) {
    return error(fmt::format("cannot remove {}: {}", socket_path.string(), errno_text(errno)));
  }
  BV_ASSIGN_OR_RETURN(const sockaddr_un address, socket_address(socket_path));
  Fd listener(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!listener.is_open())
    return error(fmt::format("cannot create a socket: {}", errno_text(errno)));
  if (::bind(listener.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    return error(fmt::format("cannot bind {}: {}", socket_path.string(), errno_text(errno)));
  }
  if (::listen(listener.get(), 16) != 0) {
    // Saved first because unlink() may overwrite errno before the message is built.
    const int err = errno;
    (void)::unlink(socket_path.c_str());
    return error(fmt::format("cannot listen on {}: {}", socket_path.string(), errno_text(err)));
  }
  auto impl = std::make_unique<Primary::Impl>();
  impl->socket_path = socket_path;
  impl->owner = owner;
  // The lock moves into the Primary and so stays held after this function returns; letting go of
  // it here would allow a second primary.
  impl->lock = std::move(lock);
  impl->listener = std::move(listener);
  // Uses new directly because the constructor is private: this function is a friend,
  // std::make_unique is not.
  return std::unique_ptr<Primary>(new Primary(std::move(impl)));
}

}  // namespace platform::desktop::single_instance
