#include "capture/detail/bands.h"

#include <algorithm>
#include <system_error>
#include <thread>
#include <vector>

namespace capture::bands {

namespace {
constexpr std::uint32_t most_bands = 3;
constexpr std::size_t pixels_per_band = 512 * 1024;
}  // namespace

std::uint32_t count_for(std::size_t pixels, std::uint32_t rows) {
  const auto by_size = static_cast<std::uint32_t>(
      std::min<std::size_t>(most_bands, std::max<std::size_t>(1, pixels / pixels_per_band)));
  const std::uint32_t cores = std::max(1U, std::thread::hardware_concurrency());
  return std::max(1U, std::min({by_size, cores, rows}));
}

void run(std::uint32_t rows, std::uint32_t count, std::uint32_t align,
         const std::function<void(std::uint32_t, std::uint32_t)>& work) {
  count = std::max(1U, count);
  align = std::max(1U, align);
  const auto edge = [&](std::uint32_t b) -> std::uint32_t {
    if (b >= count) return rows;
    const auto at = static_cast<std::uint32_t>(static_cast<std::uint64_t>(rows) * b / count);
    return std::min(rows, at / align * align);
  };
  std::vector<std::jthread> helpers;
  for (std::uint32_t b = 1; b < count; ++b) {
    const std::uint32_t first = edge(b);
    const std::uint32_t end = edge(b + 1);
    if (first >= end) continue;
    try {
      helpers.emplace_back([&work, first, end] { work(first, end); });
    } catch (const std::system_error&) {
      work(first, end);  // no thread to be had: this one does it
    }
  }
  if (edge(1) > 0) work(0, edge(1));
  helpers.clear();  // joins
}

}  // namespace capture::bands
