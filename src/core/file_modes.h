// The permission modes of the application's private files and folders: owner
// only. Every module that creates something private uses these.
#pragma once
#include <sys/types.h>

namespace core {

// A folder only its owner can list, enter or change.
inline constexpr mode_t private_dir_mode = 0700;
// A file only its owner can read or write.
inline constexpr mode_t private_file_mode = 0600;

}  // namespace core
