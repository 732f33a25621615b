/*
 * Backs the watcher's links with maps held in memory, so that tests can drive the watcher and then
 * read what it stored. Each link locks the one mutex while it touches the maps, and those that
 * record data release it before they signal the condition variable. Tests read copies through the
 * snapshot methods, or block in wait_until while another thread works through the links. The store
 * must outlive its links and stay at the same address, because they hold a plain pointer to it.
 */
#include "mode_files/directory_watcher/fake_folder_store.h"

#include <chrono>

namespace fake_folder_store {

void Store::changed() { cv_.notify_all(); }

void Store::add_folder(const std::string& directory_id, const std::string& mode_id,
                       const std::string& dir_path) {
  std::lock_guard lock(mutex_);
  folders_[directory_id] = {mode_id, dir_path};
}

// Drops the folder row alone: its files, statuses and counts stay. From then on directory_mode
// answers with an empty optional and new statuses for the id are not recorded.
void Store::remove_folder(const std::string& directory_id) {
  std::lock_guard lock(mutex_);
  folders_.erase(directory_id);
}

void Store::add_file(const dw::FolderFile& file) {
  std::lock_guard lock(mutex_);
  files_[file.id] = file;
}

dw::Links Store::links() {
  // Links that are not replaced below keep what default_links gives them until the caller sets
  // them.
  dw::Links l = dw::default_links();
  l.list_directory_files = [this](const std::string& id) -> Result<std::vector<dw::FolderFile>> {
    std::lock_guard lock(mutex_);
    std::vector<dw::FolderFile> out;
    for (const auto& [fid, f] : files_) {
      if (f.directory_id == id) out.push_back(f);
    }
    return out;
  };
  l.directory_mode = [this](const std::string& id) -> Result<std::optional<std::string>> {
    std::lock_guard lock(mutex_);
    const auto it = folders_.find(id);
    // An unknown folder is a successful result that holds no value, not an error, so callers have
    // two layers to check.
    if (it == folders_.end()) return std::optional<std::string>{};
    return std::optional<std::string>{it->second.first};
  };
  l.list_all_mode_directories = [this]() -> Result<std::vector<dw::ConnectedFolder>> {
    std::lock_guard lock(mutex_);
    std::vector<dw::ConnectedFolder> out;
    for (const auto& [id, f] : folders_) out.push_back({id, f.second});
    return out;
  };
  l.update_directory_status = [this](const std::string& id, const std::string& status,
                                     const dw::OptionalText& message) -> Status {
    {
      std::lock_guard lock(mutex_);
      // A status for a folder without a row is dropped and still reported as success; waiters are
      // woken all the same.
      if (folders_.contains(id)) statuses_[id].emplace_back(status, message);
    }
    changed();
    return {};
  };
  l.insert_directory_files = [this](const std::vector<dw::FolderFile>& files) -> Status {
    {
      std::lock_guard lock(mutex_);
      for (const auto& f : files) files_[f.id] = f;
    }
    changed();
    return {};
  };
  l.insert_mode_file = [this](const dw::ModeFileRow& row) -> Status {
    // Runs before the lock is taken, so a test can block here while other threads use the store,
    // and the callback may itself call the snapshot methods. If it returns an error, no row is
    // stored and no waiter is woken.
    if (before_insert_mode_file) BV_TRY(before_insert_mode_file(row));
    {
      std::lock_guard lock(mutex_);
      mode_files_[row.id] = row;
      file_status_[row.id] = row.status;
    }
    changed();
    return {};
  };
  l.update_file_status = [this](const std::string& id, const std::string& status, std::int64_t,
                                const dw::OptionalText&) -> Status {
    {
      std::lock_guard lock(mutex_);
      file_status_[id] = status;
    }
    changed();
    return {};
  };
  l.update_directory_file_manifest = [this](const std::string& id, std::int64_t size,
                                            std::int64_t mtime, const std::string& hash) -> Status {
    {
      std::lock_guard lock(mutex_);
      // An id without a row changes nothing and still reports success.
      if (auto it = files_.find(id); it != files_.end()) {
        it->second.size_bytes = size;
        it->second.modified_at_ms = mtime;
        it->second.content_hash = hash;
      }
    }
    changed();
    return {};
  };
  l.delete_directory_file_row = [this](const std::string& id, const std::string&) -> Status {
    {
      std::lock_guard lock(mutex_);
      // The folder file, the mode-file row and the status share the file id and go together.
      // Erasing an id that is absent does nothing.
      files_.erase(id);
      mode_files_.erase(id);
      file_status_.erase(id);
    }
    changed();
    return {};
  };
  l.update_directory_file_count = [this](const std::string& id, std::int64_t count) -> Status {
    {
      std::lock_guard lock(mutex_);
      counts_[id] = count;
    }
    changed();
    return {};
  };
  l.set_directory_last_synced = [this](const std::string&, std::int64_t) -> Status {
    std::lock_guard lock(mutex_);
    // The exchange empties the field as it takes the text, so one call fails and the next
    // succeeds.
    if (fail_last_synced) return error(*std::exchange(fail_last_synced, std::nullopt));
    return {};
  };
  l.get_repository_monitor_state =
      [this](const std::string& id) -> Result<std::optional<dw::StoredGitState>> {
    std::lock_guard lock(mutex_);
    const auto it = git_.find(id);
    if (it == git_.end()) return std::optional<dw::StoredGitState>{};
    return std::optional<dw::StoredGitState>{it->second};
  };
  l.upsert_repository_monitor_state = [this](const dw::StoredGitState& state) -> Status {
    {
      std::lock_guard lock(mutex_);
      git_[state.directory_id] = state;
    }
    changed();
    return {};
  };
  l.invalidate_directory = [this](const std::filesystem::path& root) {
    {
      std::lock_guard lock(mutex_);
      invalidated_.push_back(root.string());
    }
    changed();
  };
  l.emit_directory_sync_updated = [this](const std::string& id) {
    {
      std::lock_guard lock(mutex_);
      syncs_.push_back(id);
    }
    changed();
  };
  return l;
}

std::vector<dw::FolderFile> Store::files(const std::string& directory_id) {
  std::lock_guard lock(mutex_);
  std::vector<dw::FolderFile> out;
  // Rows come out in the order of their ids compared as text, so uuid-10 precedes uuid-2. A test
  // that expects order by path has to sort.
  for (const auto& [id, f] : files_) {
    if (f.directory_id == directory_id) out.push_back(f);
  }
  return out;
}

std::optional<dw::ModeFileRow> Store::mode_file(const std::string& id) {
  std::lock_guard lock(mutex_);
  const auto it = mode_files_.find(id);
  if (it == mode_files_.end()) return std::nullopt;
  return it->second;
}

std::vector<std::pair<std::string, std::optional<std::string>>> Store::statuses(
    const std::string& directory_id) {
  std::lock_guard lock(mutex_);
  // For an id not seen before, operator[] adds an empty history, so the caller gets an empty list.
  return statuses_[directory_id];
}

std::map<std::string, std::string> Store::file_statuses() {
  std::lock_guard lock(mutex_);
  return file_status_;
}

std::vector<std::string> Store::sync_events() {
  std::lock_guard lock(mutex_);
  return syncs_;
}

std::vector<std::string> Store::invalidations() {
  std::lock_guard lock(mutex_);
  return invalidated_;
}

std::optional<dw::StoredGitState> Store::git_state(const std::string& directory_id) {
  std::lock_guard lock(mutex_);
  const auto it = git_.find(directory_id);
  if (it == git_.end()) return std::nullopt;
  return it->second;
}

std::optional<std::int64_t> Store::file_count(const std::string& directory_id) {
  std::lock_guard lock(mutex_);
  const auto it = counts_.find(directory_id);
  if (it == counts_.end()) return std::nullopt;
  return it->second;
}

bool Store::wait_until(const std::function<bool()>& done) {
  using namespace std::chrono_literals;
  const auto deadline = std::chrono::steady_clock::now() + 15s;
  // done() runs without the mutex held, which lets it call the snapshot methods: they lock the
  // same non-recursive mutex and would deadlock otherwise. The deadline is looked at only after
  // done() has failed, so a condition met at the last moment still counts.
  while (!done()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::unique_lock lock(mutex_);
    // A change wakes the wait; the slice only bounds a change missed between
    // the check and the wait.
    cv_.wait_for(lock, 50ms);
  }
  return true;
}

}  // namespace fake_folder_store
