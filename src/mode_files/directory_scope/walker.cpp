#include "mode_files/directory_scope/walker.h"

#include <dirent.h>
#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "core/unique_fd.h"
#include "mode_files/directory_scope/hard_ignore.h"
#include "mode_files/directory_scope/ignore_rules.h"

namespace mode_files::directory_scope {
namespace {

// Directories the walk holds open at once. Each directory below the root is
// opened relative to its parent's descriptor, so a walk of any depth never
// names a path longer than one entry name to the system; when a descent would
// hold more levels than this, the shallowest open level reads the rest of its
// listing into memory and lets go of its descriptor. Climbing back to such a
// level opens it again from the level below through "..", checked to be the
// same directory.
constexpr std::size_t open_levels = 16;

struct DirCloser {
  void operator()(DIR* d) const { ::closedir(d); }
};

// One listed entry, kept while its directory is not open.
struct Listed {
  std::string name;
  EntryType type = EntryType::other;
};

// One directory of the walk. States: streamed (`stream` open, its descriptor
// is the directory's), open (only `fd`: the listing was read into `rest`),
// closed (neither: the listing is in `rest`). A directory leaves the streamed
// state once and for all; open and closed alternate.
struct Frame {
  std::string path;
  std::size_t depth = 0;
  dev_t dev = 0;
  ino_t ino = 0;
  std::unique_ptr<DIR, DirCloser> stream;
  bool stream_done = false;  // the stream gave its last entry; kept for its descriptor
  core::UniqueFd fd;
  std::vector<Listed> rest;
  std::size_t next = 0;
  // A listing error met while `rest` was read; reported after its entries.
  std::optional<std::string> rest_error;
  std::shared_ptr<const IgnoreFile> dot_ignore;
  std::shared_ptr<const IgnoreFile> git_ignore;
  bool has_git = false;

  bool is_open() const { return stream != nullptr || fd.is_open(); }
  int dir_fd() const { return stream ? ::dirfd(stream.get()) : fd.get(); }
  bool has_rest() const {
    return (stream && !stream_done) || next < rest.size() || rest_error.has_value();
  }
};

EntryType type_of_mode(mode_t mode) {
  if (S_ISREG(mode)) return EntryType::file;
  if (S_ISDIR(mode)) return EntryType::directory;
  if (S_ISLNK(mode)) return EntryType::symlink;
  return EntryType::other;
}

std::string join(const std::string& directory, std::string_view name) {
  std::string out = directory;
  if (out.empty() || out.back() != '/') out += '/';
  out += name;
  return out;
}

std::string system_error_text(const std::string& path, int code) {
  return fmt::format("{}: {}", path, std::strerror(code));
}

bool same_directory(int fd, const Frame& frame) {
  struct stat info {};
  return ::fstat(fd, &info) == 0 && info.st_dev == frame.dev && info.st_ino == frame.ino;
}

// The next entry of a streamed directory that the walk may yield (hidden and
// hard-ignored names are passed over: below the root the hard ignore only
// needs the entry's own name, since its parents were already let through);
// nothing at the end; the error text of a failed read.
Result<std::optional<Listed>> read_listed(const Frame& frame) {
  for (;;) {
    errno = 0;
    const dirent* entry = ::readdir(frame.stream.get());
    if (entry == nullptr) {
      if (errno != 0) return error(system_error_text(frame.path, errno));
      return std::optional<Listed>();
    }
    const char* name = entry->d_name;
    if (name[0] == '.' || is_hard_ignored_name(name)) continue;
    Listed listed{name, EntryType::other};
    switch (entry->d_type) {
      case DT_REG:
        listed.type = EntryType::file;
        break;
      case DT_DIR:
        listed.type = EntryType::directory;
        break;
      case DT_LNK:
        listed.type = EntryType::symlink;
        break;
      case DT_UNKNOWN: {
        struct stat info {};
        if (::fstatat(frame.dir_fd(), name, &info, AT_SYMLINK_NOFOLLOW) != 0) {
          return error(system_error_text(join(frame.path, name), errno));
        }
        listed.type = type_of_mode(info.st_mode);
        break;
      }
      default:
        break;
    }
    return std::optional<Listed>(std::move(listed));
  }
}

}  // namespace

struct Walk::State {
  std::string root;
  bool started = false;
  std::vector<Frame> stack;
  // stack[first_open..] hold a descriptor, the levels before it none.
  std::size_t first_open = 0;
  std::optional<std::string> pending_error;

  // Makes `fd` (an open directory) the deepest level of the walk; its failure
  // becomes the next step.
  void push(core::UniqueFd fd, std::string path, std::size_t depth) {
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0) {
      pending_error = system_error_text(path, errno);
      return;
    }
    Frame frame;
    frame.dev = info.st_dev;
    frame.ino = info.st_ino;
    frame.dot_ignore = load_ignore_file_at(fd.get(), path, ".ignore");
    frame.git_ignore = load_ignore_file_at(fd.get(), path, ".gitignore");
    struct stat git {};
    frame.has_git = ::fstatat(fd.get(), ".git", &git, AT_SYMLINK_NOFOLLOW) == 0;
    DIR* stream = ::fdopendir(fd.get());
    if (stream == nullptr) {
      pending_error = system_error_text(path, errno);
      return;
    }
    (void)fd.release();
    frame.stream.reset(stream);
    frame.depth = depth;
    frame.path = std::move(path);
    stack.push_back(std::move(frame));
    while (stack.size() - first_open > open_levels) close_level(stack[first_open++]);
  }

  // Enters the directory `name` of the deepest level. The open refuses a
  // symbolic link (one swapped in since the listing is not followed).
  void enter(const std::string& name, std::string path, std::size_t depth) {
    core::UniqueFd fd(::openat(stack.back().dir_fd(), name.c_str(),
                               O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!fd.is_open()) {
      pending_error = system_error_text(path, errno);
      return;
    }
    push(std::move(fd), std::move(path), depth);
  }

  // Reads the rest of a streamed level's listing into memory and lets go of
  // its descriptor.
  static void close_level(Frame& frame) {
    if (frame.stream && !frame.stream_done) {
      for (;;) {
        Result<std::optional<Listed>> listed = read_listed(frame);
        if (!listed.has_value()) {
          frame.rest_error = std::move(listed).error();
          break;
        }
        if (!listed->has_value()) break;
        frame.rest.push_back(std::move(**listed));
      }
    }
    frame.stream.reset();
    frame.fd.reset();
  }

  // Leaves the deepest level. The level above, when it is closed and still has
  // entries to give, is opened again first: through ".." of the level being
  // left, else by its path, and only when the directory reached is the one
  // listed before. When neither reaches it (it was moved or replaced), its
  // remaining entries are given up and the failure is the next step.
  void pop() {
    Frame& leaving = stack.back();
    if (stack.size() >= 2) {
      Frame& above = stack[stack.size() - 2];
      if (!above.is_open() && above.has_rest()) {
        core::UniqueFd fd;
        if (leaving.is_open()) {
          fd.reset(::openat(leaving.dir_fd(), "..", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        }
        if (!fd.is_open() || !same_directory(fd.get(), above)) {
          fd.reset(::open(above.path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        }
        if (fd.is_open() && same_directory(fd.get(), above)) {
          above.fd = std::move(fd);
        } else {
          above.rest.clear();
          above.next = 0;
          above.rest_error.reset();
          pending_error = fmt::format("{}: the folder changed during the walk", above.path);
        }
      }
    }
    stack.pop_back();
    first_open = std::min(first_open, stack.size());
    if (first_open == stack.size() && !stack.empty() && stack.back().is_open()) --first_open;
  }

  // The next entry of the deepest level, nothing at its end.
  Result<std::optional<Listed>> next_listed() {
    Frame& frame = stack.back();
    if (frame.stream) {
      if (frame.stream_done) return std::optional<Listed>();
      Result<std::optional<Listed>> listed = read_listed(frame);
      // A failed read ends the listing, as its end does.
      if (!listed.has_value() || !listed->has_value()) frame.stream_done = true;
      return listed;
    }
    if (frame.next < frame.rest.size()) {
      return std::optional<Listed>(std::move(frame.rest[frame.next++]));
    }
    if (frame.rest_error) {
      std::string text = std::move(*frame.rest_error);
      frame.rest_error.reset();
      return error(std::move(text));
    }
    return std::optional<Listed>();
  }

  // Whether the ignore files of the levels leave `path` out. A match in a
  // ".ignore" file outranks one in a ".gitignore"; within each kind the
  // deepest directory with a match decides; ".gitignore" files above a
  // directory that holds ".git" are not consulted.
  bool ignored(const std::string& path, bool is_dir) const {
    Decision from_ignore = Decision::none;
    Decision from_git = Decision::none;
    bool saw_git = false;
    for (auto frame = stack.rbegin(); frame != stack.rend(); ++frame) {
      if (!frame->dot_ignore && (saw_git || !frame->git_ignore)) {
        saw_git = saw_git || frame->has_git;
        continue;
      }
      std::size_t cut = frame->path.size();
      if (frame->path.back() != '/') ++cut;
      const std::string_view relative = std::string_view(path).substr(cut);
      if (from_ignore == Decision::none && frame->dot_ignore) {
        from_ignore = frame->dot_ignore->matched_relative(relative, is_dir);
      }
      if (!saw_git && from_git == Decision::none && frame->git_ignore) {
        from_git = frame->git_ignore->matched_relative(relative, is_dir);
      }
      saw_git = saw_git || frame->has_git;
    }
    const Decision decision = from_ignore != Decision::none ? from_ignore : from_git;
    return decision == Decision::ignored;
  }
};

Walk::Walk(std::filesystem::path root) : state_(std::make_unique<State>()) {
  state_->root = root.native();
  while (state_->root.size() > 1 && state_->root.back() == '/') state_->root.pop_back();
}
Walk::Walk(Walk&&) noexcept = default;
Walk& Walk::operator=(Walk&&) noexcept = default;
Walk::~Walk() = default;

std::optional<Result<WalkEntry>> Walk::next() {
  State& s = *state_;
  if (!s.started) {
    s.started = true;
    // The root itself is taken as given: a link to a folder is followed.
    struct stat info {};
    if (::stat(s.root.c_str(), &info) != 0) return error(system_error_text(s.root, errno));
    const EntryType type = type_of_mode(info.st_mode);
    if (type == EntryType::directory) {
      core::UniqueFd fd(::open(s.root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
      if (fd.is_open()) {
        s.push(std::move(fd), s.root, 0);
      } else {
        s.pending_error = system_error_text(s.root, errno);
      }
    }
    return WalkEntry{s.root, type, 0};
  }
  for (;;) {
    if (s.pending_error) {
      std::string text = std::move(*s.pending_error);
      s.pending_error.reset();
      return error(std::move(text));
    }
    if (s.stack.empty()) return std::nullopt;
    Result<std::optional<Listed>> listed = s.next_listed();
    if (!listed.has_value()) return error(std::move(listed).error());
    if (!listed->has_value()) {
      s.pop();
      continue;
    }
    const Frame& frame = s.stack.back();
    std::string path = join(frame.path, (*listed)->name);
    const EntryType type = (*listed)->type;
    const bool is_dir = type == EntryType::directory;
    if (s.ignored(path, is_dir)) continue;
    WalkEntry out{path, type, frame.depth + 1};
    if (is_dir) s.enter((*listed)->name, std::move(path), out.depth);
    return out;
  }
}

Walk walker(const std::filesystem::path& root) { return Walk(root); }

}  // namespace mode_files::directory_scope
