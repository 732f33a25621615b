// Two small rules of the folder watcher: which file names are editors' and
// tools' temporary files (never indexed), and a file's modification time in
// Unix milliseconds as stored in a folder file's row. Pure functions.
#pragma once
#include <sys/stat.h>

#include <cstdint>
#include <string_view>

namespace mode_files::directory_watcher {

// True when `name` begins with "#" or ends with "~", ".swp", ".swpx", ".tmp" or
// ".temp" (case as written); false for the empty name.
bool is_temp_file(std::string_view name);

// Seconds × 1000 + nanoseconds ÷ 1,000,000 of the modification time; 0 for a
// time before the Unix epoch.
std::int64_t modified_at_ms(const struct stat& metadata);

}  // namespace mode_files::directory_watcher
