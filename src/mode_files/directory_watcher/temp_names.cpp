/*
 * Decides from the name's first or last characters, and from the two parts of the stored time.
 */
#include "mode_files/directory_watcher/temp_names.h"

namespace mode_files::directory_watcher {

bool is_temp_file(std::string_view name) {
  if (name.empty()) return false;
  return name.starts_with('#') || name.ends_with('~') || name.ends_with(".swp") ||
         name.ends_with(".swpx") || name.ends_with(".tmp") || name.ends_with(".temp");
}

std::int64_t modified_at_ms(const struct stat& metadata) {
  const auto seconds = static_cast<std::int64_t>(metadata.st_mtim.tv_sec);
  if (seconds < 0) return 0;
  // Integer division drops the rest: 5 s and 250,999,999 ns give 5250.
  return seconds * 1000 + static_cast<std::int64_t>(metadata.st_mtim.tv_nsec) / 1'000'000;
}

}  // namespace mode_files::directory_watcher
