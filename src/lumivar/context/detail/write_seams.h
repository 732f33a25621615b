// The system calls of write() that tests replace: the rename into place and the
// pause between its attempts.
#pragma once
#include <chrono>
#include <filesystem>
#include <functional>
#include <string_view>

#include "core/result.h"

namespace lumivar::context::detail {

struct WriteSeams {
  // Moves `from` over `to`: 0, or the errno value of the failure.
  std::function<int(const std::filesystem::path& from, const std::filesystem::path& to)> rename;
  std::function<void(std::chrono::milliseconds)> sleep;
};

// The real rename(2) and a sleeping pause.
const WriteSeams& system_seams();

// write() through `seams`.
Status write_with(const std::filesystem::path& target, std::string_view bytes,
                  const WriteSeams& seams);

}  // namespace lumivar::context::detail
