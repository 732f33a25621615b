#include "mode_files/directory_scope/walker.h"

#include <dirent.h>
#include <fmt/format.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "mode_files/directory_scope/hard_ignore.h"
#include "mode_files/directory_scope/ignore_rules.h"

namespace mode_files::directory_scope {
namespace {

struct DirCloser {
  void operator()(DIR* d) const { ::closedir(d); }
};

// One open directory of the walk with the ignore files found in it.
struct Frame {
  std::string path;
  std::size_t depth = 0;
  std::unique_ptr<DIR, DirCloser> handle;
  std::shared_ptr<const IgnoreFile> dot_ignore;
  std::shared_ptr<const IgnoreFile> git_ignore;
  bool has_git = false;
};

EntryType type_of_mode(mode_t mode) {
  if (S_ISREG(mode)) return EntryType::file;
  if (S_ISDIR(mode)) return EntryType::directory;
  if (S_ISLNK(mode)) return EntryType::symlink;
  return EntryType::other;
}

std::string join(const std::string& directory, const char* name) {
  std::string out = directory;
  if (out.empty() || out.back() != '/') out += '/';
  out += name;
  return out;
}

std::string system_error_text(const std::string& path, int code) {
  return fmt::format("{}: {}", path, std::strerror(code));
}

}  // namespace

struct Walk::State {
  std::string root;
  bool started = false;
  std::vector<Frame> stack;
  std::optional<std::string> pending_error;

  // Opens `path` for the walk; its failure becomes the next step.
  void enter(std::string path, std::size_t depth) {
    DIR* handle = ::opendir(path.c_str());
    if (handle == nullptr) {
      pending_error = system_error_text(path, errno);
      return;
    }
    Frame frame;
    frame.handle.reset(handle);
    frame.depth = depth;
    frame.dot_ignore = load_ignore_file(path, ".ignore");
    frame.git_ignore = load_ignore_file(path, ".gitignore");
    struct stat info {};
    frame.has_git = ::lstat(join(path, ".git").c_str(), &info) == 0;
    frame.path = std::move(path);
    stack.push_back(std::move(frame));
  }

  // Whether the ignore files of the open directories leave `path` out. A match
  // in a ".ignore" file outranks one in a ".gitignore"; within each kind the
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
    struct stat info {};
    if (::stat(s.root.c_str(), &info) != 0) return error(system_error_text(s.root, errno));
    const EntryType type = type_of_mode(info.st_mode);
    if (type == EntryType::directory) s.enter(s.root, 0);
    return WalkEntry{s.root, type, 0};
  }
  for (;;) {
    if (s.pending_error) {
      std::string text = std::move(*s.pending_error);
      s.pending_error.reset();
      return error(std::move(text));
    }
    if (s.stack.empty()) return std::nullopt;
    Frame& frame = s.stack.back();
    errno = 0;
    const dirent* entry = ::readdir(frame.handle.get());
    if (entry == nullptr) {
      const int code = errno;
      std::string path = std::move(frame.path);
      s.stack.pop_back();
      if (code != 0) return error(system_error_text(path, code));
      continue;
    }
    const char* name = entry->d_name;
    if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) continue;
    // Hidden entries are skipped; below the root the hard ignore only needs the
    // entry's own name, since its parents were already let through.
    if (name[0] == '.' || is_hard_ignored_name(name)) continue;
    std::string path = join(frame.path, name);
    EntryType type = EntryType::other;
    switch (entry->d_type) {
      case DT_REG:
        type = EntryType::file;
        break;
      case DT_DIR:
        type = EntryType::directory;
        break;
      case DT_LNK:
        type = EntryType::symlink;
        break;
      case DT_UNKNOWN: {
        struct stat info {};
        if (::lstat(path.c_str(), &info) != 0) return error(system_error_text(path, errno));
        type = type_of_mode(info.st_mode);
        break;
      }
      default:
        break;
    }
    const bool is_dir = type == EntryType::directory;
    if (s.ignored(path, is_dir)) continue;
    WalkEntry out{path, type, frame.depth + 1};
    if (is_dir) s.enter(std::move(path), out.depth);
    return out;
  }
}

Walk walker(const std::filesystem::path& root) { return Walk(root); }

}  // namespace mode_files::directory_scope
