// Monitor list rules shared by both back ends. Pure; any thread.
#pragma once
#include <vector>

#include "platform/desktop/geometry.h"

namespace platform::desktop::detail {

// Keeps only the first monitor marked primary; when none is marked, marks the
// first one.
void mark_primary(std::vector<Monitor>& monitors);

}  // namespace platform::desktop::detail
