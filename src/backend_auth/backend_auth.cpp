/*
 * Turns token failures into display text and pulls the reason code out of a refused refresh.
 */
#include "backend_auth/backend_auth.h"

namespace backend_auth {

std::string AuthError::display() const {
  switch (kind) {
    case Kind::not_logged_in:
      return "Not logged in";
    case Kind::unauthenticated:
      return "Unauthenticated: " + detail;
    case Kind::network:
      return "Network: " + detail;
    case Kind::storage:
      return "Storage: " + detail;
  }
  // Reached only when kind holds none of the four enumerators.
  return "Not logged in";
}

std::string refresh_refusal_code(std::optional<std::string_view> body) {
  if (!body.has_value()) return {};
  const Result<RefreshErrorBody> record = core::json::read_text<RefreshErrorBody>(*body);
  // An unreadable body must not hide the refusal itself.
  if (!record.has_value()) return {};
  return record->code.value_or(std::string());
}

}  // namespace backend_auth
