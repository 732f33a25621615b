#include "updates/detail/setup_calls.h"

#include "logging/logging.h"

namespace updates::self_update::detail {

SetupCalls::SetupCalls(const Setup& setup)
    : log(setup.log ? setup.log : [](std::string_view line) { logging::write("{}", line); }),
      report(setup.report ? setup.report : Report(&self_update::report)),
      emit(setup.emit ? setup.emit : [](std::string_view, std::string) {}) {}

}  // namespace updates::self_update::detail
