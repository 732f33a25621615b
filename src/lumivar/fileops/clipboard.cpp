/*
 * Holds one process-wide list of cut or copied paths and pastes it through transfer. Both
 * set_files and paste do their path work outside the mutex: the first resolves before it stores,
 * the second works on a snapshot. The version number ties a paste's start to its end, so that
 * emptying the clipboard after a cut cannot drop a newer selection.
 */
#include "lumivar/fileops/clipboard.h"

#include <mutex>
#include <optional>
#include <utility>

#include "lumivar/fileops/operations.h"
#include "lumivar/fileops/transfer.h"
#include "lumivar/files/path.h"

namespace lumivar::fileops {
namespace platform {
namespace {

struct Store {
  std::mutex mutex;
  std::optional<ClipboardFiles> content;  // guarded by mutex
  std::uint64_t version = 0;              // guarded by mutex
};

Store& store() {
  static Store instance;
  return instance;
}

}  // namespace

void clipboard_set(std::vector<std::string> paths, bool cut) {
  Store& s = store();
  std::lock_guard lock(s.mutex);
  s.content = ClipboardFiles{std::move(paths), cut};
  ++s.version;
}

ClipboardSnapshot clipboard_snapshot() {
  Store& s = store();
  std::lock_guard lock(s.mutex);
  // An unset content reads as a default ClipboardFiles, so paste detects an empty clipboard by its
  // empty paths.
  return ClipboardSnapshot{s.content.value_or(ClipboardFiles{}), s.version};
}

ClipboardFiles clipboard_get() { return clipboard_snapshot().files; }

void clipboard_clear() {
  Store& s = store();
  std::lock_guard lock(s.mutex);
  s.content.reset();
  ++s.version;
}

void clipboard_clear_if_unchanged(const ClipboardSnapshot& snapshot) {
  Store& s = store();
  std::lock_guard lock(s.mutex);
  // Example: a paste takes version 4, another window sets files and makes it 5, and the finished
  // cut then leaves those files alone.
  if (s.version != snapshot.version) return;
  s.content.reset();
  ++s.version;
}

}  // namespace platform

Status set_files(const std::vector<std::string>& paths, bool cut) {
  if (paths.empty()) return error("Nothing is selected.");
  BV_ASSIGN_OR_RETURN(const std::vector<std::filesystem::path> items, resolve_items(paths));
  std::vector<std::string> texts;
  texts.reserve(items.size());
  for (const std::filesystem::path& item : items) texts.push_back(files::display(item));
  platform::clipboard_set(std::move(texts), cut);
  return {};
}

Status paste(std::string_view dest) {
  BV_ASSIGN_OR_RETURN(const std::filesystem::path folder, existing_dir(dest));
  const platform::ClipboardSnapshot snapshot = platform::clipboard_snapshot();
  // Resolved again because items may have gone since they were set; the specific error is replaced
  // by the general message below.
  const Result<std::vector<std::filesystem::path>> items = resolve_items(snapshot.files.paths);
  if (snapshot.files.paths.empty() || !items.has_value()) {
    return error("There is nothing to paste.");
  }
  BV_TRY(transfer(*items, folder, snapshot.files.cut));
  if (snapshot.files.cut) platform::clipboard_clear_if_unchanged(snapshot);
  return {};
}

}  // namespace lumivar::fileops
