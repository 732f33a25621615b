// A Setup's log, report and emit functions with their defaults in place of the
// empty ones, so the steps can call them without checking.
#pragma once
#include <functional>
#include <string_view>

#include "updates/links.h"
#include "updates/self_update.h"

namespace updates::self_update::detail {

struct SetupCalls {
  explicit SetupCalls(const Setup& setup);

  std::function<void(std::string_view line)> log;
  Report report;
  links::Emit emit;
};

}  // namespace updates::self_update::detail
