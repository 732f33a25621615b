// How every retrieval command runs its work: on the blocking pool through the
// slow-call watch under the command's name, a thrown failure answered as
// "{name} did not finish: {cause}"; the shared limits and the empty-store rule.
#pragma once
#include <fmt/format.h>

#include <algorithm>
#include <boost/asio/awaitable.hpp>
#include <cstdint>
#include <exception>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "slow_call/slow_call.h"

namespace rag::commands::frame {

// The largest count a command asks of the store; larger limits count as this.
inline constexpr std::uint64_t max_limit = 200;

inline std::uint64_t limit_or(std::optional<std::uint64_t> given, std::uint64_t fallback) {
  return std::min(given.value_or(fallback), max_limit);
}

// Texts that mean an empty or closed store.
inline bool is_empty_store(std::string_view text) {
  return text.find("No conversations") != std::string_view::npos ||
         text.find("Database not initialized") != std::string_view::npos;
}

template <class F>
boost::asio::awaitable<std::invoke_result_t<F&>> off_main(std::string name, F work) {
  using R = std::invoke_result_t<F&>;
  auto guarded = [name, work = std::move(work)]() mutable -> R {
    try {
      return work();
    } catch (const std::exception& e) {
      return std::unexpected(fmt::format("{} did not finish: {}", name, e.what()));
    }
  };
  co_return co_await slow_call::off_main(std::move(name), std::move(guarded));
}

}  // namespace rag::commands::frame
