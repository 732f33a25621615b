// The process environment behind a seam, so tests decide what a variable holds.
// Env is read-only and thread-safe. system_env() reads the real environment
// (getenv; set_var/unset_var are not called concurrently with readers by design);
// FakeEnv holds a map and never touches the process.
#pragma once
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace core::env {

class Env {
 public:
  virtual ~Env() = default;
  // The value of `name`, or nothing when it is not set. Raw bytes: callers that
  // need text decide how to treat invalid UTF-8.
  virtual std::optional<std::string> get(std::string_view name) const = 0;
};

// The real process environment.
const Env& system_env();

// A map standing in for the environment in tests.
class FakeEnv final : public Env {
 public:
  FakeEnv() = default;
  FakeEnv(std::initializer_list<std::pair<const std::string, std::string>> vars);
  std::optional<std::string> get(std::string_view name) const override;
  void set(std::string name, std::string value);
  void unset(std::string_view name);

 private:
  mutable std::mutex mutex_;
  std::map<std::string, std::string, std::less<>> vars_;  // guarded by mutex_
};

}  // namespace core::env
