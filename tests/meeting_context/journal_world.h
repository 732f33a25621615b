// A signed-in user, a temporary cache folder and user database, and a journal
// state over them, for the journal's tests. The file calls whose failures tests
// inject go through counters the test can arm.
#pragma once
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "db/user_db/user_db_fixture.h"
#include "meeting_context/app.h"
#include "meeting_context/files.h"
#include "meeting_context/journal.h"
#include "support/files.h"

namespace journal_test {

namespace fs = std::filesystem;
namespace mc = meeting_context;

// Arms one failure of a file call: the call after `after` more successful ones fails.
struct Failure {
  std::atomic<int> after{-1};  // -1: never
  bool fails() {
    int left = after.load();
    if (left < 0) return false;
    after = left - 1;
    return left == 0;
  }
};

class World {
 public:
  World() {
    db.sign_in("user-1", "key-1");
    mc::App app;
    app.host = [this] {
      return std::shared_ptr<const db::user_db::host::Host>(std::shared_ptr<void>(), &db.host());
    };
    const mc::FileOps real = mc::system_file_ops();
    app.files.write_all = [this, real](int fd, std::string_view bytes) {
      if (write_failure.fails()) return false;
      return real.write_all(fd, bytes);
    };
    app.files.truncate = [this, real](int fd, std::uint64_t length) {
      if (truncate_failure.fails()) return false;
      return real.truncate(fd, length);
    };
    app.files.chmod = [this, real](int fd, mode_t mode) {
      if (chmod_failure.fails()) return false;
      return real.chmod(fd, mode);
    };
    state = std::make_shared<mc::MeetingContextJournalState>(std::move(app));
  }

  // A new state over the same folder and database: the application restarted.
  void restart() {
    mc::App app = state->app();
    state = std::make_shared<mc::MeetingContextJournalState>(std::move(app));
  }

  fs::path folder() const {
    return db.dir() / "home" / ".cache" / "io.brisvale.brisvale" / "meeting-context";
  }
  std::string scope() const { return mc::owner_scope_of("user-1"); }
  fs::path file_of(const std::string& meeting, const std::string& journal,
                   const std::string& owner_uid = "user-1") const {
    return mc::journal_path(folder(),
                            mc::journal_key(mc::owner_scope_of(owner_uid), meeting, journal));
  }
  std::vector<std::string> files() const {
    std::vector<std::string> names;
    if (!fs::exists(folder())) return names;
    for (const auto& entry : fs::directory_iterator(folder())) {
      names.push_back(entry.path().filename().string());
    }
    return names;
  }

  Result<mc::JournalAppendResult> append(const std::string& meeting, const std::string& journal,
                                         std::vector<mc::JournalEvent> events,
                                         mc::ContextKind kind = mc::ContextKind::live_meeting) {
    mc::JournalAppendInput input{meeting, journal, kind, std::move(events)};
    if (Status valid = mc::validate_append_input(input); !valid.has_value()) {
      return error(valid.error());
    }
    auto owner = mc::current_user_scope(state->app());
    if (!owner.has_value()) return error(owner.error());
    return mc::append_events(*state, input, *owner);
  }

  Result<mc::JournalDeltaResult> read(const std::string& meeting, const std::string& journal,
                                      std::uint64_t from,
                                      std::optional<std::uint64_t> max = std::nullopt) {
    return mc::read_delta_for_kind(*state, {meeting, journal, from, max}, scope(),
                                   mc::ExpectedKind::any);
  }

  Status end(const std::string& meeting, const std::string& journal,
             std::optional<std::string> resume = std::nullopt) {
    return mc::end_journal(*state, scope(), meeting, journal, resume);
  }

  // Adds a meeting card so a live journal's snapshot has a row to go to.
  void add_card(const std::string& id) {
    auto opened = db::user_db::connection::prepare_and_open(db.host());
    ASSERT_TRUE(opened.has_value()) << opened.error();
    auto insert = opened->connection.prepare(
        "INSERT INTO conversations(id, title, created_at, updated_at) VALUES (?1, 't', 1, 1)");
    ASSERT_TRUE(insert.has_value()) << insert.error();
    ASSERT_TRUE(insert->bind_text(1, id).has_value());
    ASSERT_TRUE(insert->step().has_value());
  }

  user_db_test::FakeHost db;
  Failure write_failure;
  Failure truncate_failure;
  Failure chmod_failure;
  std::shared_ptr<mc::MeetingContextJournalState> state;
};

inline mc::JournalEvent final_line(std::string id, std::string content,
                                   std::uint64_t timestamp = 1) {
  return {mc::JournalSource::transcript_final,
          std::move(id),
          timestamp,
          std::move(content),
          std::nullopt,
          std::nullopt};
}

inline mc::JournalEvent correction(std::string id, std::string target, std::string content) {
  return {mc::JournalSource::transcript_correction,
          std::move(id),
          2,
          std::move(content),
          std::move(target),
          std::nullopt};
}

}  // namespace journal_test
