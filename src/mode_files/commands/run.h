// How the mode-file commands run blocking work: on the blocking pool through
// the slow-call watch under the command's name (100 ms or more is recorded), a
// thrown failure answered as "{name} did not finish: {cause}".
#pragma once
#include <fmt/format.h>

#include <boost/asio/awaitable.hpp>
#include <exception>
#include <string>
#include <type_traits>
#include <utility>

#include "slow_call/slow_call.h"

namespace mode_files::commands {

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

}  // namespace mode_files::commands
