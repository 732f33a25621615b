// The signed-in user as the interface sees it: the result of the sign-in
// commands and of get_current_user, and the payload of `user:updated`. Built from
// the stored sign-in record; written as an object with the keys id, google_id,
// email, name and avatar_url (an absent id as null); read from an interface
// argument as such an object (id may be missing or null; the others are
// required) or as an array of the five values in that order.
//
// A plain value type; pure functions.
#pragma once
#include <optional>
#include <string>

#include "auth/token.h"
#include "core/json.h"

namespace auth::user {

struct UserProfile {
  std::optional<std::string> id;  // the back end's user id
  std::string google_id;
  std::string email;
  std::string name;
  std::string avatar_url;

  // Copies user_id into id, and the four profile fields. Cannot fail.
  static UserProfile from_tokens(const token::Tokens& tokens);

  bool operator==(const UserProfile&) const = default;
};

constexpr auto json_record(core::json::Tag<UserProfile>) {
  using core::json::field;
  return core::json::record<UserProfile>(
      "UserProfile", {.accept_array = true}, field<&UserProfile::id>("id"),
      field<&UserProfile::google_id>("google_id"), field<&UserProfile::email>("email"),
      field<&UserProfile::name>("name"), field<&UserProfile::avatar_url>("avatar_url"));
}

}  // namespace auth::user
