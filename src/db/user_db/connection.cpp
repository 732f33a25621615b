#include "db/user_db/connection.h"

#include <mutex>

namespace db::user_db::connection {
namespace {

struct LastUid {
  std::mutex mutex;
  std::optional<std::string> uid;  // guarded by mutex
};

LastUid& last_uid() {
  static auto* cell = new LastUid;  // never destroyed: detached threads may read it at exit
  return *cell;
}

}  // namespace

void remember_uid(std::string_view uid) {
  LastUid& cell = last_uid();
  std::string copy(uid);
  std::lock_guard lock(cell.mutex);
  cell.uid = std::move(copy);
}

std::optional<std::string> last_session_uid() {
  LastUid& cell = last_uid();
  std::lock_guard lock(cell.mutex);
  return cell.uid;
}

}  // namespace db::user_db::connection
