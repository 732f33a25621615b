// An in-memory stand-in for the connected-folder storage the watcher writes
// through its links: folder rows, folder files, mode-file rows, statuses, sync
// times and checkout states, plus a record of invalidations and sync events.
// Thread-safe; tests may make single operations fail or pause.
#pragma once
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "mode_files/directory_watcher/links.h"

namespace fake_folder_store {

namespace dw = mode_files::directory_watcher;

class Store {
 public:
  // A folder row for `directory_id` of `mode_id` at `dir_path`.
  void add_folder(const std::string& directory_id, const std::string& mode_id,
                  const std::string& dir_path);
  void remove_folder(const std::string& directory_id);
  void add_file(const dw::FolderFile& file);

  // Links that read and write this store (the clock and git are the caller's).
  dw::Links links();

  // Snapshots.
  std::vector<dw::FolderFile> files(const std::string& directory_id);
  std::optional<dw::ModeFileRow> mode_file(const std::string& id);
  std::vector<std::pair<std::string, std::optional<std::string>>> statuses(
      const std::string& directory_id);
  std::map<std::string, std::string> file_statuses();
  std::vector<std::string> sync_events();
  std::vector<std::string> invalidations();
  std::optional<dw::StoredGitState> git_state(const std::string& directory_id);
  std::optional<std::int64_t> file_count(const std::string& directory_id);

  // Waits until `done()` holds (checked after every store change) or 15 s pass.
  bool wait_until(const std::function<bool()>& done);

  // Called inside insert_mode_file before it stores (tests block or fail here).
  std::function<Status(const dw::ModeFileRow&)> before_insert_mode_file;
  // Fails the next set_directory_last_synced with this text when set.
  std::optional<std::string> fail_last_synced;

 private:
  void changed();

  std::mutex mutex_;
  std::condition_variable cv_;
  std::map<std::string, std::pair<std::string, std::string>> folders_;  // id -> (mode, path)
  std::map<std::string, dw::FolderFile> files_;                         // file id -> row
  std::map<std::string, dw::ModeFileRow> mode_files_;
  std::map<std::string, std::string> file_status_;
  std::map<std::string, std::vector<std::pair<std::string, std::optional<std::string>>>> statuses_;
  std::map<std::string, std::int64_t> counts_;
  std::map<std::string, dw::StoredGitState> git_;
  std::vector<std::string> syncs_;
  std::vector<std::string> invalidated_;
};

}  // namespace fake_folder_store
