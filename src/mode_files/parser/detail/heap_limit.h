// Programs of the PDF chain (pdftotext, pdftoppm) run with a heap limit: the
// command becomes prlimit's, which sets the limit (and no core dumps) and then
// runs the program. Without prlimit on PATH, or when the program itself cannot
// be found (so that the start failure is reported as the program's own), the
// command is kept as it is.
#pragma once
#include <cstddef>

#include "core/child_process.h"

namespace mode_files::parser::detail {

core::child_process::Command with_heap_limit(core::child_process::Command command,
                                             std::size_t heap_bytes);

}  // namespace mode_files::parser::detail
