/*
 * Walks a folder tree depth first, one item per call of next(): the root first, then each folder's
 * item before the items inside it. A stack of directory iterators holds the place in each open
 * folder, and folder failures wait in a second list, so an unreadable folder costs an error item
 * and the walk goes on. Symbolic links are reported as links and not entered.
 */
#include "mode_files/plain_walk.h"

#include <fmt/format.h>

#include <system_error>
#include <utility>
#include <vector>

namespace mode_files::plain_walk {
namespace fs = std::filesystem;
namespace {

// Applies to files as well as folders, but not to the root: a root named .config is still walked.
bool is_pruned(const fs::path& name) {
  const std::string text = name.string();
  return text.starts_with('.') || text == "node_modules";
}

class PlainWalk final : public directory_scope::Walk {
 public:
  explicit PlainWalk(fs::path root) : root_(std::move(root)) {}

  std::optional<directory_scope::WalkItem> next() override {
    if (!root_done_) {
      root_done_ = true;
      std::error_code ec;
      const fs::file_status status = fs::symlink_status(root_, ec);
      if (ec) return error_item(root_, ec);
      if (status.type() == fs::file_type::directory) open(root_);
      return directory_scope::WalkItem{.path = root_, .type = status.type(), .error = {}};
    }
    while (!pending_errors_.empty() || !stack_.empty()) {
      if (!pending_errors_.empty()) {
        directory_scope::WalkItem item = std::move(pending_errors_.back());
        pending_errors_.pop_back();
        return item;
      }
      fs::directory_iterator& top = stack_.back();
      if (top == fs::directory_iterator()) {
        stack_.pop_back();
        continue;
      }
      // Copied before the increment, which moves the iterator off this entry. Advancing now also
      // lets open() below push onto stack_, after which top may dangle.
      const fs::directory_entry entry = *top;
      std::error_code ec;
      top.increment(ec);
      if (ec) {
        // The folder cannot be read on: report it once and leave it.
        stack_.pop_back();
        // The entry already read is still handled below; this error comes out at a later call.
        pending_errors_.push_back(*error_item(entry.path().parent_path(), ec));
      }
      if (is_pruned(entry.path().filename())) continue;
      std::error_code type_ec;
      const fs::file_status status = entry.symlink_status(type_ec);
      if (type_ec) return error_item(entry.path(), type_ec);
      if (status.type() == fs::file_type::directory) open(entry.path());
      return directory_scope::WalkItem{.path = entry.path(), .type = status.type(), .error = {}};
    }
    return std::nullopt;
  }

 private:
  static std::optional<directory_scope::WalkItem> error_item(const fs::path& path,
                                                             const std::error_code& ec) {
    return directory_scope::WalkItem{.path = path,
                                     .type = fs::file_type::none,
                                     .error = fmt::format("{}: {}", path.string(), ec.message())};
  }

  void open(const fs::path& folder) {
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    if (ec) {
      pending_errors_.push_back(*error_item(folder, ec));
      return;
    }
    stack_.push_back(std::move(it));
  }

  fs::path root_;
  bool root_done_ = false;
  // One iterator per level: while root/a/b is being read it holds three.
  std::vector<fs::directory_iterator> stack_;
  std::vector<directory_scope::WalkItem> pending_errors_;
};

}  // namespace

std::unique_ptr<directory_scope::Walk> create(const fs::path& root) {
  return std::make_unique<PlainWalk>(root);
}

}  // namespace mode_files::plain_walk
