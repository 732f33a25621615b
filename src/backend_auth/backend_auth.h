// The back-end access token's error cases, and how a refused token refresh
// reads. The token itself (cache, stored record, single-flight refresh) builds
// on these; the back-end client (db/backend/backend.h) turns AuthError into its
// tagged texts.
//
// Plain values and pure functions: any thread, no blocking.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/json.h"

namespace backend_auth {

// Why no back-end access token could be had.
struct AuthError {
  enum class Kind : std::uint8_t {
    not_logged_in,    // no stored sign-in record
    unauthenticated,  // the record holds no usable back-end tokens, or the back end refused
    network,          // the refresh did not reach the back end or got no usable answer
    storage,          // the record could not be stored or the client not created
  };
  Kind kind = Kind::not_logged_in;
  std::string detail;  // empty for not_logged_in

  static AuthError not_logged_in() { return {Kind::not_logged_in, {}}; }
  static AuthError unauthenticated(std::string d) { return {Kind::unauthenticated, std::move(d)}; }
  static AuthError network(std::string d) { return {Kind::network, std::move(d)}; }
  static AuthError storage(std::string d) { return {Kind::storage, std::move(d)}; }

  // "Not logged in", "Unauthenticated: {}", "Network: {}", "Storage: {}".
  std::string display() const;

  bool operator==(const AuthError&) const = default;
};

// The body of a refresh refused with 401: `code`, a string, null or absent.
struct RefreshErrorBody {
  std::optional<std::string> code;
  bool operator==(const RefreshErrorBody&) const = default;
};
constexpr auto json_record(core::json::Tag<RefreshErrorBody>) {
  return core::json::record<RefreshErrorBody>("RefreshErrorBody",
                                              core::json::field<&RefreshErrorBody::code>("code"));
}

// The refusal's code from the 401 body's bytes (nothing: they could not be
// read): the record's `code`, or empty when the bytes are not a RefreshErrorBody
// (not UTF-8 JSON of that form, a repeated key, trailing text) or carry no code.
std::string refresh_refusal_code(std::optional<std::string_view> body);

}  // namespace backend_auth
