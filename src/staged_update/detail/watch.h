// Starting the installed new version and judging whether it starts.
#pragma once
#include <filesystem>
#include <optional>
#include <string>

#include "staged_update/staged_update.h"

namespace staged_update::detail {

// Starts `program` without arguments in `working_dir` and asks every
// timing.poll whether it has ended: none when it ended with status 0 or still
// runs once timing.watch has passed since the start (it keeps running);
// otherwise why it did not start: the start's system error, "exited with {}"
// ("exit status: 1", "signal: 9 (SIGKILL)"), or the failed question's error.
std::optional<std::string> start_and_watch(const std::filesystem::path& program,
                                           const std::filesystem::path& working_dir,
                                           const Timing& timing);

}  // namespace staged_update::detail
