// The running programs as /proc shows them to this user.
#pragma once
#include <filesystem>
#include <vector>

#include "meeting_detector/linux_probe.h"

namespace meeting_detector::detail {

// Every numeric entry of `proc_root` whose exe link or comm file can be read, in
// ascending process id order. A process that ends during the scan is skipped.
std::vector<linux_probe::ProcessNames> scan_processes(
    const std::filesystem::path& proc_root = "/proc");

// The executable name of one process ("" when its exe link cannot be read).
std::string executable_name(const std::filesystem::path& proc_root, int pid);

}  // namespace meeting_detector::detail
