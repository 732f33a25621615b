// Errors as values. A fallible call returns Result<T>: the value, or the text
// that the user or the caller sees, unchanged and without added context (log the
// context where the failure happens instead).
#pragma once
#include <expected>
#include <string>
#include <utility>

template <class T>
using Result = std::expected<T, std::string>;

// A result that carries no value on success.
using Status = std::expected<void, std::string>;

inline std::unexpected<std::string> error(std::string text) {
  return std::unexpected<std::string>(std::move(text));
}

// Propagates an error from a Result-returning expression, otherwise goes on.
#define BV_TRY(expr)                                                       \
  do {                                                                     \
    auto&& bv_try_result_ = (expr);                                        \
    if (!bv_try_result_.has_value())                                       \
      return std::unexpected<std::string>(std::move(bv_try_result_).error()); \
  } while (0)

#define BV_CONCAT_INNER_(a, b) a##b
#define BV_CONCAT_(a, b) BV_CONCAT_INNER_(a, b)

// BV_ASSIGN_OR_RETURN(auto value, expr): binds the value or propagates the error.
#define BV_ASSIGN_OR_RETURN(lhs, expr) \
  BV_ASSIGN_OR_RETURN_IMPL_(BV_CONCAT_(bv_result_, __LINE__), lhs, expr)
#define BV_ASSIGN_OR_RETURN_IMPL_(tmp, lhs, expr)                 \
  auto tmp = (expr);                                              \
  if (!tmp.has_value())                                           \
    return std::unexpected<std::string>(std::move(tmp).error());  \
  lhs = std::move(tmp).value()
