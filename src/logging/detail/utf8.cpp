/*
 * Hands the conversion to the core UTF-8 code, keeping no replacement rules here.
 */
#include "logging/detail/utf8.h"

#include "core/utf8.h"

namespace logging::detail {

std::string to_valid_utf8(std::string_view bytes) { return core::utf8::to_valid(bytes); }

}  // namespace logging::detail
