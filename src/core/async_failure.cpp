/*
 * Turns the exception of an unfinished task into cause text without a prefix; callers such as
 * to_task_result() put theirs in front.
 */
#include "core/async_failure.h"

#include <fmt/format.h>

#include <boost/asio/error.hpp>
#include <boost/system/system_error.hpp>

namespace core::async {

std::string describe_failure(std::exception_ptr failure) {
  if (!failure) return "task failed: unknown exception";
  try {
    std::rethrow_exception(failure);
  } catch (const boost::system::system_error& e) {
    // boost's system_error derives from std::exception, so this handler must come first, or a
    // cancellation would read as "task failed: ...".
    if (e.code() == boost::asio::error::operation_aborted) return std::string(task_cancelled_text);
    return fmt::format("task failed: {}", e.what());
  } catch (const std::exception& e) {
    return fmt::format("task failed: {}", e.what());
  } catch (...) {
    return "task failed: unknown exception";
  }
}

std::string join_error_prefix(std::string_view name) {
  return fmt::format("{} join error: ", name);
}

}  // namespace core::async
