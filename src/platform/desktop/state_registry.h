// Shared state objects looked up by type: each subsystem registers its state once
// at start-up (manage) and commands ask for it by type (state). Thread-safe;
// lookups never block on anything but the registry's own short lock.
#pragma once
#include <memory>
#include <mutex>
#include <string>
#include <typeindex>
#include <unordered_map>

#include "core/result.h"

namespace platform::desktop {

class StateRegistry {
 public:
  // Registers `state` under its type; answers false (and keeps the first) when
  // that type is already registered.
  template <class T>
  bool manage(std::shared_ptr<T> state) {
    std::lock_guard lock(mutex_);
    return states_.emplace(std::type_index(typeid(T)), std::move(state)).second;
  }

  // The registered state of type T, or "state() called before manage() for {}"
  // with T's readable name.
  template <class T>
  Result<std::shared_ptr<T>> state() const {
    {
      std::lock_guard lock(mutex_);
      const auto it = states_.find(std::type_index(typeid(T)));
      if (it != states_.end()) return std::static_pointer_cast<T>(it->second);
    }
    return error("state() called before manage() for " + readable_type_name(typeid(T)));
  }

  // The demangled name of a type ("auth::state::AppStateManager").
  static std::string readable_type_name(const std::type_info& type);

 private:
  mutable std::mutex mutex_;
  std::unordered_map<std::type_index, std::shared_ptr<void>> states_;  // guarded by mutex_
};

}  // namespace platform::desktop
