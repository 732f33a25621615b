#include "mcp_server/recording/limits.h"

#include <mutex>

namespace mcp_server::recording {

namespace {

struct LimitsCell {
  std::mutex mutex;
  Limits limits;  // guarded by mutex
};

LimitsCell& limits_cell() {
  static LimitsCell cell;
  return cell;
}

}  // namespace

Limits limits() {
  LimitsCell& cell = limits_cell();
  std::lock_guard lock(cell.mutex);
  return cell.limits;
}

void set_limits_for_tests(Limits limits) {
  LimitsCell& cell = limits_cell();
  std::lock_guard lock(cell.mutex);
  cell.limits = limits;
}

}  // namespace mcp_server::recording
