#include "window/detail/text.h"

#include <cstddef>

namespace window::detail::text {

// The reason is strerror()'s text, which holds no ": ", so the last one ends the
// path that comes before it.
std::string_view system_reason(std::string_view failure) {
  const std::size_t cut = failure.rfind(": ");
  return cut == std::string_view::npos ? failure : failure.substr(cut + 2);
}

}  // namespace window::detail::text
