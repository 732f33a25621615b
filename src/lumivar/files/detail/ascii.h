// ASCII-only case changes for the file browser's extensions, keys and device
// names: core's, under the names the browser's files use. Pure; any thread.
#pragma once
#include "core/text_case.h"

namespace lumivar::files::detail {

using core::text::ascii_lower;
using core::text::ascii_upper;

}  // namespace lumivar::files::detail
