#include "capture/detail/bands.h"

#include <algorithm>
#include <exception>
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
  // A band's exception (out of memory) is kept and thrown here once every band
  // has finished, never let loose on a helper thread.
  std::vector<std::exception_ptr> failures(count);
  const auto guarded = [&work, &failures](std::uint32_t band, std::uint32_t first,
                                          std::uint32_t end) {
    try {
      work(first, end);
    } catch (...) {
      failures[band] = std::current_exception();
    }
  };
  {
    std::vector<std::jthread> helpers;
    for (std::uint32_t b = 1; b < count; ++b) {
      const std::uint32_t first = edge(b);
      const std::uint32_t end = edge(b + 1);
      if (first >= end) continue;
      try {
        helpers.emplace_back([&guarded, b, first, end] { guarded(b, first, end); });
      } catch (const std::system_error&) {
        guarded(b, first, end);  // no thread to be had: this one does it
      }
    }
    if (edge(1) > 0) guarded(0, 0, edge(1));
  }  // joins the helpers
  for (const std::exception_ptr& failure : failures) {
    if (failure) std::rethrow_exception(failure);
  }
}

}  // namespace capture::bands
