#include "crash_reporting/crash_reporting.h"

namespace crash_reporting {

bool report_failure(std::string_view /*component*/, std::string_view /*kind*/,
                    std::string_view /*level*/, const Fields& /*context*/,
                    const std::vector<std::string>& /*values*/) {
  return false;
}

void flush() {}

}  // namespace crash_reporting
