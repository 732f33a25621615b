#include <fmt/format.h>

#include <mutex>

#include "db/user_db/connection.h"
#include "db/user_db/plog.h"
#include "slow_call/slow_call.h"

namespace slow_call {
namespace {

struct OnMainSlot {
  std::mutex mutex;
  std::optional<std::string> command;  // guarded by mutex
};

OnMainSlot& on_main_slot() {
  static auto* slot = new OnMainSlot;  // never destroyed: the watch thread may read it at exit
  return *slot;
}

}  // namespace

bool is_slow(std::chrono::nanoseconds elapsed) { return elapsed >= slow_threshold; }

std::optional<std::string> set_on_main(std::optional<std::string> command) {
  OnMainSlot& slot = on_main_slot();
  std::lock_guard lock(slot.mutex);
  std::swap(slot.command, command);
  return command;
}

std::optional<std::string> on_main() {
  OnMainSlot& slot = on_main_slot();
  std::lock_guard lock(slot.mutex);
  return slot.command;
}

void log_to(db::user_db::plog::PersistenceLog& persistence_log, std::string_view event_class,
            std::string_view command, std::chrono::nanoseconds elapsed) {
  const std::optional<std::string> uid = db::user_db::connection::last_session_uid();
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count();
  persistence_log.event("slow_call", event_class, uid.value_or(std::string()), "-",
                        fmt::format("command={} ms={}", command, ms));
}

void log(std::string_view event_class, std::string_view command, std::chrono::nanoseconds elapsed) {
  log_to(db::user_db::plog::process_log(), event_class, command, elapsed);
}

}  // namespace slow_call
