#include "capture/detail/bands.h"

#include <algorithm>
#include <exception>
#include <system_error>
#include <thread>
#include <vector>

namespace capture::bands {

namespace {
constexpr std::uint32_t most_bands = 4;
constexpr std::size_t pixels_per_band = 512 * 1024;
}  // namespace

std::uint32_t count_for(std::size_t pixels, std::uint32_t rows) {
  const auto by_size = static_cast<std::uint32_t>(
      std::min<std::size_t>(most_bands, std::max<std::size_t>(1, pixels / pixels_per_band)));
  const std::uint32_t cores = std::max(1U, std::thread::hardware_concurrency());
  return std::max(1U, std::min({by_size, cores, rows}));
}

namespace {

// Calls work(i) for i in [0, count): 0 on the calling thread, the others on
// threads of their own (or on the calling one where a thread cannot be
// started). A call's exception (out of memory) is kept and thrown here once
// every call has finished, never let loose on a helper thread.
void run_each(std::uint32_t count, const std::function<void(std::uint32_t)>& work) {
  std::vector<std::exception_ptr> failures(count);
  const auto guarded = [&work, &failures](std::uint32_t i) {
    try {
      work(i);
    } catch (...) {
      failures[i] = std::current_exception();
    }
  };
  {
    std::vector<std::jthread> helpers;
    for (std::uint32_t i = 1; i < count; ++i) {
      try {
        helpers.emplace_back([&guarded, i] { guarded(i); });
      } catch (const std::system_error&) {
        guarded(i);  // no thread to be had: this one does it
      }
    }
    if (count > 0) guarded(0);
  }  // joins the helpers
  for (const std::exception_ptr& failure : failures) {
    if (failure) std::rethrow_exception(failure);
  }
}

}  // namespace

void run(std::uint32_t rows, std::uint32_t count, std::uint32_t align,
         const std::function<void(std::uint32_t, std::uint32_t)>& work) {
  count = std::max(1U, count);
  align = std::max(1U, align);
  const auto edge = [&](std::uint32_t b) -> std::uint32_t {
    if (b >= count) return rows;
    const auto at = static_cast<std::uint32_t>(static_cast<std::uint64_t>(rows) * b / count);
    return std::min(rows, at / align * align);
  };
  run_each(count, [&](std::uint32_t b) {
    const std::uint32_t first = edge(b);
    const std::uint32_t end = edge(b + 1);
    if (first < end) work(first, end);
  });
}

void run_shared(std::uint32_t count, const std::function<void()>& work) {
  run_each(std::max(1U, count), [&work](std::uint32_t) { work(); });
}

}  // namespace capture::bands
