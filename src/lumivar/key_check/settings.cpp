/*
 * Holds one process-wide settings value behind a mutex. Readers get a copy and a set replaces the
 * whole value, so a later set_settings() leaves a value already handed out as it was.
 */
#include <mutex>
#include <utility>

#include "lumivar/key_check/key_check.h"

namespace lumivar::key_check {

namespace {

struct Current {
  std::mutex mutex;
  Settings settings;  // guarded by mutex
};

Current& current_settings() {
  static Current current;
  return current;
}

}  // namespace

Settings settings() {
  Current& current = current_settings();
  std::lock_guard lock(current.mutex);
  return current.settings;
}

void set_settings(Settings settings) {
  Current& current = current_settings();
  std::lock_guard lock(current.mutex);
  current.settings = std::move(settings);
}

}  // namespace lumivar::key_check
