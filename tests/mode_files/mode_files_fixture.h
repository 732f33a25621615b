// A mode-file store on a fake host: the retrieval store opened for "alice" with
// the mode-file tables installed, the connected-folder calls recorded, and an
// application handle whose events are recorded and whose data folder is the
// test's own. The store is process-wide, so each test starts and ends with it
// reset.
#pragma once
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "db/user_db/connection.h"
#include "db/user_db/user_db_fixture.h"
#include "mode_files/app_handle.h"
#include "mode_files/folder_links.h"
#include "mode_files/storage/tables.h"
#include "rag/lifecycle.h"
#include "rag/seams.h"
#include "rag/storage.h"
#include "support/files.h"

namespace mode_files_test {

namespace fs = std::filesystem;

// Events sent through the handle, in order; waits wake on each new one.
class EventLog {
 public:
  Status record(std::string_view event, std::string payload) {
    std::lock_guard lock(mutex_);
    events_.emplace_back(std::string(event), std::move(payload));
    changed_.notify_all();
    return {};
  }
  std::vector<std::pair<std::string, std::string>> all() const {
    std::lock_guard lock(mutex_);
    return events_;
  }
  // Payloads of `event`.
  std::vector<std::string> payloads(std::string_view event) const {
    std::lock_guard lock(mutex_);
    std::vector<std::string> out;
    for (const auto& [name, payload] : events_) {
      if (name == event) out.push_back(payload);
    }
    return out;
  }
  // Waits until some payload of `event` contains every needle; false after a
  // long guard time (a fault, not a timing expectation).
  bool wait_for(std::string_view event, std::initializer_list<std::string_view> needles) const {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, std::chrono::seconds(60), [&] {
      for (const auto& [name, payload] : events_) {
        if (name != event) continue;
        bool all = true;
        for (const std::string_view n : needles) all = all && payload.find(n) != std::string::npos;
        if (all) return true;
      }
      return false;
    });
  }
  // Waits for a mode-file status event of `file_id` with an end status.
  bool wait_for_end(const std::string& file_id) const {
    std::unique_lock lock(mutex_);
    const std::string id = "\"fileId\":\"" + file_id + "\"";
    return changed_.wait_for(lock, std::chrono::seconds(60), [&] {
      for (const auto& [name, payload] : events_) {
        if (name != "mode-file-status-changed" || payload.find(id) == std::string::npos) continue;
        for (const char* end : {"\"ready\"", "\"attached\"", "\"failed\""}) {
          if (payload.find(end) != std::string::npos) return true;
        }
      }
      return false;
    });
  }

 private:
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  std::vector<std::pair<std::string, std::string>> events_;
};

// What mode-file code asked of the connected-folder subsystem.
struct FolderCalls {
  std::mutex mutex;
  std::vector<std::string> calls;  // "index:<id>", "cancel:<id>", "stop:<id>", ...
  std::string forget_failure;      // non-empty: forget_mode fails with it

  void add(std::string call) {
    std::lock_guard lock(mutex);
    calls.push_back(std::move(call));
  }
  std::vector<std::string> taken() {
    std::lock_guard lock(mutex);
    return calls;
  }
  int count(std::string_view prefix) {
    std::lock_guard lock(mutex);
    int n = 0;
    for (const std::string& c : calls) n += c.starts_with(prefix) ? 1 : 0;
    return n;
  }
};

// Installs recorders for every call but the walk, which stays the real one.
inline void record_folder_calls(FolderCalls& calls) {
  mode_files::folder_links::Links links;
  links.index_directory = [&calls](const mode_files::app_handle::AppHandle&, std::string_view id) {
    calls.add("index:" + std::string(id));
  };
  links.cancel_indexing = [&calls](std::string_view id) { calls.add("cancel:" + std::string(id)); };
  links.stop_watcher = [&calls](std::string_view id) { calls.add("stop:" + std::string(id)); };
  links.invalidate_mode = [&calls](const mode_files::app_handle::AppHandle&, std::string_view id) {
    calls.add("invalidate:" + std::string(id));
  };
  links.forget_mode = [&calls](const mode_files::app_handle::AppHandle&,
                               std::string_view id) -> Status {
    calls.add("forget:" + std::string(id));
    if (!calls.forget_failure.empty()) return error(calls.forget_failure);
    return {};
  };
  links.emit_directory_sync_updated = [&calls](const mode_files::app_handle::AppHandle&,
                                               std::string_view id) {
    calls.add("sync:" + std::string(id));
  };
  mode_files::folder_links::install(std::move(links));
}

inline constexpr const char* alice_key = "alice-database-key";
inline constexpr const char* bob_key = "bob-database-key";

// Opens the store for the host's signed-in user (the core creates the file).
inline void open_store(const db::user_db::host::Host& host) {
  auto created = db::user_db::connection::prepare_and_open(host);
  ASSERT_TRUE(created.has_value()) << created.error();
  const Status opened = rag::commands::ensure_rag_for_current_user(host);
  ASSERT_TRUE(opened.has_value()) << opened.error();
}

inline std::int64_t store_int(std::string_view sql) {
  rag::storage::ConnectionLock lock = rag::storage::lock_connection();
  if (lock.get() == nullptr) return -1;
  return user_db_test::query_int(*lock.get(), std::string(sql));
}

inline Status store_exec(std::string_view sql) {
  rag::storage::ConnectionLock lock = rag::storage::lock_connection();
  if (lock.get() == nullptr) return error("closed");
  return lock.get()->exec(sql);
}

// One store for the whole program: opening it derives the key, which is slow.
// Each test starts with "alice"'s store open and its mode-file tables empty.
class SharedStore : public ::testing::Environment {
 public:
  void TearDown() override {
    rag::commands::reset_rag_state();
    host.reset();
  }
  std::unique_ptr<user_db_test::FakeHost> host;
};

inline SharedStore& shared_store() {
  static SharedStore* const store =
      static_cast<SharedStore*>(::testing::AddGlobalTestEnvironment(new SharedStore()));
  return *store;
}

inline void clear_mode_file_tables() {
  std::vector<std::string> triggers;
  {
    rag::storage::ConnectionLock lock = rag::storage::lock_connection();
    auto query = lock.get()->prepare(
        "SELECT name FROM sqlite_master WHERE type = 'trigger' AND name LIKE 'test_%'");
    ASSERT_TRUE(query.has_value());
    ASSERT_TRUE(query
                    ->for_each_row([&](const platform::sqlite::Statement& row) -> Status {
                      triggers.push_back(row.column_text(0));
                      return {};
                    })
                    .has_value());
  }
  std::string sql;
  for (const std::string& t : triggers) sql += "DROP TRIGGER " + t + ";";
  sql +=
      "DELETE FROM mode_files; DELETE FROM directory_files; DELETE FROM repository_monitor_state; "
      "DELETE FROM mode_agent_sessions; DELETE FROM mode_directories; DELETE FROM "
      "lumivar_meeting_copies;";
  ASSERT_TRUE(store_exec(sql).has_value());
}

class ModeFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    rag::seams::set_init_mode_file_tables(mode_files::storage::init_mode_files_tables);
    record_folder_calls(folder_calls_);
    SharedStore& store = shared_store();
    if (!store.host) store.host = std::make_unique<user_db_test::FakeHost>();
    if (!rag::commands::rag_ready_for("alice") || !rag::storage::is_open()) {
      store.host->sign_in("alice", alice_key);
      open_store(store.host->host());
    }
    clear_mode_file_tables();
    app_.emit = [this](std::string_view event, std::string payload) {
      return events_.record(event, std::move(payload));
    };
    app_.local_data_dir = app_dir_.path() / "appdata";
  }
  void TearDown() override { mode_files::folder_links::install({}); }

  fs::path mode_files_root() const { return app_dir_.path() / "appdata" / "mode_files"; }
  user_db_test::FakeHost& host() { return *shared_store().host; }

  test_support::TempDir app_dir_{"bv-mode-files"};
  EventLog events_;
  FolderCalls folder_calls_;
  mode_files::app_handle::AppHandle app_;
};

}  // namespace mode_files_test
