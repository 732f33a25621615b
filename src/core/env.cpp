/*
 * Provides two sources of environment variables behind one interface: the process's own through
 * getenv, and a map in which a mutex guards reads and changes alike.
 */
#include "core/env.h"

#include <cstdlib>

namespace core::env {
namespace {

class SystemEnv final : public Env {
 public:
  std::optional<std::string> get(std::string_view name) const override {
    // getenv needs a terminating NUL, which a string_view does not promise.
    const std::string key(name);
    const char* value = std::getenv(key.c_str());
    if (value == nullptr) return std::nullopt;
    // Copied at once, because a later change to the environment may invalidate the pointer. A
    // variable set to nothing gives an empty string, not nullopt.
    return std::string(value);
  }
};

}  // namespace

// Never destroyed: detached threads (warm-ups, refreshes) may still read the
// environment while the process exits.
const Env& system_env() {
  static const SystemEnv* env = new SystemEnv;
  return *env;
}

FakeEnv::FakeEnv(std::initializer_list<std::pair<const std::string, std::string>> vars)
    : vars_(vars.begin(), vars.end()) {}

std::optional<std::string> FakeEnv::get(std::string_view name) const {
  std::lock_guard lock(mutex_);
  const auto it = vars_.find(name);
  if (it == vars_.end()) return std::nullopt;
  // The copy is made while the lock is held, so a later set or unset cannot affect it.
  return it->second;
}

void FakeEnv::set(std::string name, std::string value) {
  std::lock_guard lock(mutex_);
  vars_.insert_or_assign(std::move(name), std::move(value));
}

void FakeEnv::unset(std::string_view name) {
  std::lock_guard lock(mutex_);
  const auto it = vars_.find(name);
  if (it != vars_.end()) vars_.erase(it);
}

}  // namespace core::env
