/*
 * Keeps one function pointer in an atomic, loaded once per notification so a concurrent removal
 * cannot null it between test and call.
 */
#include "db/user_db/conversations/change_hook.h"

#include <atomic>

namespace db::user_db::conversations::change_hook {

namespace {
std::atomic<Hook>& installed_hook() {
  static std::atomic<Hook> hook{nullptr};
  return hook;
}
}  // namespace

void install(Hook hook) { installed_hook().store(hook); }

void transcript_changed() {
  if (Hook hook = installed_hook().load(); hook != nullptr) hook();
}

}  // namespace db::user_db::conversations::change_hook
