// A persistence log in a temporary folder, and the slow-call records read back
// from it, so a test states only the records it expects.
#pragma once
#include <filesystem>
#include <string>
#include <vector>

#include "core/clock.h"
#include "core/env.h"
#include "db/user_db/plog.h"
#include "support/files.h"

namespace slow_call_test {

// One line of the log without its time and origin.
struct Record {
  std::string event;
  std::string event_class;
  std::string uid;  // the short hash, or "none"
  std::string key;
  std::string detail;
  bool operator==(const Record&) const = default;
};

// A "slow_call" record as the tests expect it, for the user "user-a".
Record slow(std::string event_class, std::string detail);

class RecordedLog {
 public:
  RecordedLog();
  db::user_db::plog::PersistenceLog& log() { return log_; }
  // Every line so far, parsed; a line of another shape fails the test.
  std::vector<Record> records() const;
  std::string text() const;

 private:
  test_support::TempDir dir_{"slow-call"};
  core::env::FakeEnv env_;
  core::clock::ManualClock clock_;  // line times only
  db::user_db::plog::PersistenceLog log_;
};

}  // namespace slow_call_test
