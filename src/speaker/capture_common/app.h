// What capture code reaches of the application: events to every listener and
// the shared states registered at start-up. A small value, copied freely; it
// holds the desktop weakly, so capture threads never keep the desktop (which
// must end on the main thread) alive.
//
// Any thread. emit() never blocks for long and never fails toward the caller.
#pragma once
#include <memory>
#include <string>
#include <string_view>

#include "platform/desktop/desktop.h"
#include "platform/desktop/state_registry.h"

namespace speaker::capture_common {

struct App {
  std::weak_ptr<platform::desktop::Desktop> desktop;
  // Null where a caller only emits (the channel's worker).
  std::shared_ptr<const platform::desktop::StateRegistry> states;

  // Emits `event` to every listener; a failed emission, or a desktop that is
  // gone, is ignored.
  void emit(std::string_view event, std::string payload_json) const;

  // Whether an emit of `event` now would reach anyone (Desktop::is_heard); false
  // once the desktop is gone.
  bool is_heard(std::string_view event) const;

  // The registered state of type T; null when there is none, which start-up
  // rules out for the audio states.
  template <class T>
  std::shared_ptr<T> state() const {
    if (!states) return nullptr;
    Result<std::shared_ptr<T>> found = states->template state<T>();
    return found.has_value() ? std::move(*found) : nullptr;
  }
};

}  // namespace speaker::capture_common
