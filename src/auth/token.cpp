#include "auth/token.h"

#include <limits>

#include "auth/stored_json.h"
#include "core/http_client.h"
#include "core/utf8.h"
#include "speaker/microphone/types.h"

namespace auth::token {

std::string to_json(const Tokens& tokens) { return core::json::write(tokens); }

Result<Tokens> from_json(std::string_view text) { return stored_json::read<Tokens>(text); }

std::int64_t saturating_add(std::int64_t a, std::int64_t b) {
  std::int64_t sum = 0;
  if (!__builtin_add_overflow(a, b, &sum)) return sum;
  return b > 0 ? std::numeric_limits<std::int64_t>::max()
               : std::numeric_limits<std::int64_t>::min();
}

std::int64_t saturating_sub(std::int64_t a, std::int64_t b) {
  std::int64_t difference = 0;
  if (!__builtin_sub_overflow(a, b, &difference)) return difference;
  return b < 0 ? std::numeric_limits<std::int64_t>::max()
               : std::numeric_limits<std::int64_t>::min();
}

bool is_valid_at(std::int64_t now, std::int64_t expiry) {
  return now < saturating_sub(expiry, validity_margin_seconds);
}

std::int64_t expiry_after(std::int64_t now, std::int64_t lifetime_seconds) {
  return saturating_add(now, lifetime_seconds);
}

std::string configured_backend_url(const core::env::Env& env, bool dev_build) {
  if (dev_build) {
    if (std::optional<std::string> value = env.get("BACKEND_URL");
        value.has_value() && core::utf8::to_valid(*value) == *value) {
      return std::move(*value);
    }
  }
  return std::string(builtin_backend_url);
}

std::string current_backend_url(const core::env::Env& env, bool dev_build) {
  std::string url = configured_backend_url(env, dev_build);
  while (!url.empty() && url.back() == '/') url.pop_back();
  return url;
}

std::string current_backend_url() {
  return current_backend_url(core::env::system_env(), speaker::microphone::types::dev_build());
}

std::string backend_error(std::string_view operation, int status, std::string_view body) {
  const std::string text = core::utf8::to_valid(body);
  std::string result = "Backend ";
  result += operation;
  result += " failed (";
  result += core::http_client::status_text(status);
  result += "): ";
  const Result<BackendErr> record = core::json::read_text<BackendErr>(text);
  if (!record.has_value()) return result + text;
  const BackendErr& err = *record;
  if (err.message.has_value()) {
    result += *err.message;
  } else if (err.code.has_value()) {
    result += *err.code;
  } else if (err.error.has_value()) {
    result += *err.error;
  } else {
    result += text;
  }
  result += " [";
  result += err.code.value_or(std::string());
  result += ']';
  return result;
}

}  // namespace auth::token
