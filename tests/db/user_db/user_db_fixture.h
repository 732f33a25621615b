// A host for the user database core made of fakes: a temporary config folder, a
// manual clock, a signed-in user and a stored key the test sets, a back end
// whose key answers the test scripts, and a persistence log of its own. Counts
// what was asked of each, so tests see caching without timing anything.
#pragma once
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <boost/asio/awaitable.hpp>
#include <deque>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/clock.h"
#include "core/env.h"
#include "core/runtime.h"
#include "db/user_db/connection.h"
#include "db/user_db/host.h"
#include "db/user_db/plog.h"
#include "platform/sqlite/sqlite.h"
#include "support/files.h"

namespace user_db_test {

namespace fs = std::filesystem;
namespace host = db::user_db::host;

inline unsigned mode_of(const fs::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return 0;
  return st.st_mode & 07777;
}

// The back end's side: one answer per user (a key or an error text), or a throw.
struct FakeBackend {
  std::mutex mutex;
  std::map<std::string, Result<std::string>> answers;  // guarded by mutex
  bool throws = false;                                 // guarded by mutex
  std::vector<host::KeyFetch> modes;                   // guarded by mutex

  std::size_t fetches() {
    std::lock_guard lock(mutex);
    return modes.size();
  }
};

inline boost::asio::awaitable<Result<std::string>> fake_fetch(std::shared_ptr<FakeBackend> backend,
                                                              std::string uid,
                                                              host::KeyFetch mode) {
  Result<std::string> answer = error("Not logged in");
  bool fail = false;
  {
    std::lock_guard lock(backend->mutex);
    backend->modes.push_back(mode);
    fail = backend->throws;
    if (auto it = backend->answers.find(uid); it != backend->answers.end()) answer = it->second;
  }
  if (fail) throw std::runtime_error("fetch exploded");
  co_return answer;
}

// The stored copies: one key per user, optionally missing for the first N asks.
struct FakeKeychain {
  std::mutex mutex;
  std::map<std::string, std::string, std::less<>> keys;  // guarded by mutex
  int misses_left = 0;                                   // guarded by mutex
  int asks = 0;                                          // guarded by mutex

  int ask_count() {
    std::lock_guard lock(mutex);
    return asks;
  }
};

class FakeHost {
 public:
  FakeHost()
      : env_{{"XDG_CONFIG_HOME", (dir_.path() / "config").string()},
             {"XDG_DATA_HOME", (dir_.path() / "data").string()},
             {"HOME", (dir_.path() / "home").string()}},
        log_(db::user_db::plog::Options{
            .env = &env_, .clock = &clock_, .folder = dir_.path() / "logs"}) {
    // The caches are process-wide: every test starts without them.
    db::user_db::connection::invalidate_user_read_conn();
    host_.env = &env_;
    host_.clock = &clock_;
    host_.dev_build = false;
    host_.temp_dir = dir_.path() / "tmp";
    host_.signed_in_uid = [this]() -> Result<std::string> {
      std::lock_guard lock(mutex_);
      ++sign_in_asks_;
      if (sign_in_failures_left_ > 0) {
        --sign_in_failures_left_;
        return error("Unauthorized");
      }
      if (!uid_) return error("Unauthorized");
      return *uid_;
    };
    host_.stored_key = [keychain = keychain_](std::string_view uid) -> std::optional<std::string> {
      std::lock_guard lock(keychain->mutex);
      ++keychain->asks;
      if (keychain->misses_left > 0) {
        --keychain->misses_left;
        return std::nullopt;
      }
      auto it = keychain->keys.find(uid);
      if (it == keychain->keys.end()) return std::nullopt;
      return it->second;
    };
    host_.fetch_key = [backend = backend_](std::string uid, host::KeyFetch mode) {
      return fake_fetch(backend, std::move(uid), mode);
    };
    host_.may_wait_for_runtime = [this] { return may_wait_.load(); };
    // A runtime of the test's own: the process-wide one would outlive the test
    // and its threads would be lost in a forked death-test child.
    runtime_.start();
    host_.runtime = &runtime_;
    host_.persistence_log = &log_;
    host_.merge_spool = [this](const host::Host&, const fs::path&, const std::string&,
                               platform::sqlite::Connection&) { ++opens_; };
  }
  ~FakeHost() { db::user_db::connection::invalidate_user_read_conn(); }

  const host::Host& host() const { return host_; }
  host::Host& mutable_host() { return host_; }

  void sign_in(const std::string& uid, const std::string& key) {
    {
      std::lock_guard lock(mutex_);
      uid_ = uid;
    }
    std::lock_guard lock(keychain_->mutex);
    keychain_->keys[uid] = key;
  }
  void sign_out() {
    std::lock_guard lock(mutex_);
    uid_.reset();
  }
  void fail_sign_in_asks(int n) {
    std::lock_guard lock(mutex_);
    sign_in_failures_left_ = n;
  }
  int sign_in_asks() {
    std::lock_guard lock(mutex_);
    return sign_in_asks_;
  }

  FakeKeychain& keychain() { return *keychain_; }
  FakeBackend& backend() { return *backend_; }
  core::clock::ManualClock& clock() { return clock_; }
  core::env::FakeEnv& env() { return env_; }
  void set_may_wait(bool may) { may_wait_ = may; }
  // Successful full opens so far (each merges the spool once).
  int opens() const { return opens_.load(); }

  const fs::path& dir() const { return dir_.path(); }
  fs::path profiles() const { return dir_.path() / "config" / "io.brisvale.brisvale" / "profiles"; }
  fs::path db_path(const std::string& uid) const { return profiles() / uid / "brisvale.db"; }
  std::string log_text() const {
    return test_support::read_file(dir_.path() / "logs" / "persistence.log");
  }

 private:
  test_support::TempDir dir_{"bv-user-db"};
  core::env::FakeEnv env_;
  core::clock::ManualClock clock_;
  db::user_db::plog::PersistenceLog log_;
  core::async::Runtime runtime_{core::async::RuntimeOptions{.threads = 1}};
  host::Host host_;
  std::shared_ptr<FakeKeychain> keychain_ = std::make_shared<FakeKeychain>();
  std::shared_ptr<FakeBackend> backend_ = std::make_shared<FakeBackend>();
  std::atomic<bool> may_wait_{true};
  std::atomic<int> opens_{0};
  std::mutex mutex_;
  std::optional<std::string> uid_;  // guarded by mutex_
  int sign_in_failures_left_ = 0;   // guarded by mutex_
  int sign_in_asks_ = 0;            // guarded by mutex_
};

// Runs one query returning a single integer.
inline std::int64_t query_int(platform::sqlite::Connection& db, const std::string& sql) {
  auto statement = db.prepare(sql);
  EXPECT_TRUE(statement.has_value()) << statement.error();
  if (!statement.has_value()) return -1;
  auto step = statement->step();
  EXPECT_TRUE(step.has_value() && *step == platform::sqlite::Step::row) << sql;
  return statement->column_int64(0);
}

inline std::string query_text(platform::sqlite::Connection& db, const std::string& sql) {
  auto statement = db.prepare(sql);
  EXPECT_TRUE(statement.has_value()) << statement.error();
  if (!statement.has_value()) return {};
  auto step = statement->step();
  EXPECT_TRUE(step.has_value() && *step == platform::sqlite::Step::row) << sql;
  return statement->column_text(0);
}

// The file's first 16 bytes as lower-case hexadecimal digits.
inline std::string header_hex(const fs::path& path) {
  const std::string bytes = test_support::read_file(path).substr(0, 16);
  static constexpr char digits[] = "0123456789abcdef";
  std::string hex;
  for (const char c : bytes) {
    const auto b = static_cast<unsigned char>(c);
    hex += digits[b >> 4];
    hex += digits[b & 0x0F];
  }
  return hex;
}

// `text` in single quotes for a shell command line.
inline std::string shell_quoted(std::string_view text) {
  std::string out = "'";
  for (const char c : text) {
    if (c == '\'') {
      out += "'\\''";
    } else {
      out += c;
    }
  }
  return out + "'";
}

}  // namespace user_db_test
