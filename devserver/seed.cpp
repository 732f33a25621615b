// The development seed and the seed file reader.
#include <nlohmann/json.hpp>

#include "devserver/devserver.h"

namespace devserver {
namespace {

using Json = nlohmann::json;

// Reads a required string. A missing key and a wrong type give the same message, prefixed with
// where, as in: seed: users[0]: "id" must be a string. An empty string is accepted, so callers
// that need more check it themselves.
Result<std::string> text_member(const Json& object, const char* key, std::string_view where) {
  const auto it = object.find(key);
  if (it == object.end() || !it->is_string())
    return error(std::string(where) + ": \"" + key + "\" must be a string");
  return it->get<std::string>();
}

// A missing key and null both mean no value, and only another type is an error. An empty string
// counts as a value.
Result<std::optional<std::string>> optional_text_member(const Json& object, const char* key,
                                                        std::string_view where) {
  const auto it = object.find(key);
  if (it == object.end() || it->is_null()) return std::optional<std::string>{};
  if (!it->is_string())
    return error(std::string(where) + ": \"" + key + "\" must be a string or null");
  return std::optional<std::string>(it->get<std::string>());
}

// Only a missing key takes the fallback. Null is refused, unlike in optional_text_member, and so
// is 3600.0, which JSON parsing stores as a floating-point number.
Result<std::int64_t> seconds_member(const Json& object, const char* key, std::int64_t fallback,
                                    std::string_view where) {
  const auto it = object.find(key);
  if (it == object.end()) return fallback;
  if (!it->is_number_integer())
    return error(std::string(where) + ": \"" + key + "\" must be a whole number of seconds");
  return it->get<std::int64_t>();
}

// Reads the members in order and stops at the first bad one, so a single error is reported at a
// time.
Result<User> read_user(const Json& j, std::string_view where) {
  if (!j.is_object()) return error(std::string(where) + " must be an object");
  User user;
  BV_ASSIGN_OR_RETURN(user.id, text_member(j, "id", where));
  if (user.id.empty()) return error(std::string(where) + ": \"id\" must not be empty");
  BV_ASSIGN_OR_RETURN(user.email, text_member(j, "email", where));
  BV_ASSIGN_OR_RETURN(user.display_name, text_member(j, "display_name", where));
  BV_ASSIGN_OR_RETURN(user.avatar_url, optional_text_member(j, "avatar_url", where));
  // When the key is missing, the default that User itself declares stays in force.
  if (const auto it = j.find("is_active"); it != j.end()) {
    if (!it->is_boolean()) return error(std::string(where) + ": \"is_active\" must be a boolean");
    user.is_active = it->get<bool>();
  }
  BV_ASSIGN_OR_RETURN(const auto google_id, optional_text_member(j, "google_id", where));
  // Missing, null and "" all end up as an empty string here, and likewise for db_key below.
  user.google_id = google_id.value_or("");
  BV_ASSIGN_OR_RETURN(const auto db_key, optional_text_member(j, "db_key", where));
  user.db_key = db_key.value_or("");
  return user;
}

// Checks the token's own members only. Whether its user exists is checked by from_json, which has
// the list of users.
Result<Seed::Token> read_token(const Json& j, std::string_view where) {
  if (!j.is_object()) return error(std::string(where) + " must be an object");
  Seed::Token token;
  BV_ASSIGN_OR_RETURN(token.user_id, text_member(j, "user_id", where));
  BV_ASSIGN_OR_RETURN(token.access_token, text_member(j, "access_token", where));
  BV_ASSIGN_OR_RETURN(token.refresh_token, text_member(j, "refresh_token", where));
  if (token.access_token.empty() || token.refresh_token.empty())
    return error(std::string(where) + ": tokens must not be empty");
  // The member's current value serves as the fallback, so the default lifetimes are defined in
  // Seed::Token and not repeated here.
  BV_ASSIGN_OR_RETURN(token.access_expires_in,
                      seconds_member(j, "access_expires_in", token.access_expires_in, where));
  BV_ASSIGN_OR_RETURN(token.refresh_expires_in,
                      seconds_member(j, "refresh_expires_in", token.refresh_expires_in, where));
  return token;
}

}  // namespace

// Builds the seed directly, without the checks of from_json, so the token's user_id must be kept
// equal to the user's id by hand. The token's lifetimes stay at their defaults.
Seed Seed::development() {
  Seed seed;
  User user;
  user.id = "dev-user-1";
  user.email = "dev@brisvale.test";
  user.display_name = "Dev User";
  user.is_active = true;
  user.google_id = "dev-google-1";
  seed.users.push_back(std::move(user));
  Token token;
  token.user_id = "dev-user-1";
  token.access_token = "dev-access-token";
  token.refresh_token = "dev-refresh-token";
  seed.tokens.push_back(std::move(token));
  return seed;
}

// Both lists are optional, so {} gives an empty seed. Any error abandons the whole seed; no partly
// read one is returned.
Result<Seed> Seed::from_json(std::string_view text) {
  const Json root = Json::parse(text, nullptr, false);
  if (root.is_discarded()) return error("seed: not valid JSON");
  if (!root.is_object()) return error("seed: must be a JSON object");
  Seed seed;
  // Users are read before tokens, whichever comes first in the text, because each token is checked
  // against the finished list of users.
  if (const auto users = root.find("users"); users != root.end()) {
    if (!users->is_array()) return error("seed: \"users\" must be an array");
    for (std::size_t i = 0; i < users->size(); ++i) {
      BV_ASSIGN_OR_RETURN(User user,
                          read_user((*users)[i], "seed: users[" + std::to_string(i) + "]"));
      seed.users.push_back(std::move(user));
    }
  }
  if (const auto tokens = root.find("tokens"); tokens != root.end()) {
    if (!tokens->is_array()) return error("seed: \"tokens\" must be an array");
    for (std::size_t i = 0; i < tokens->size(); ++i) {
      // Kept in a variable because both read_token and the unknown-user message use it.
      const std::string where = "seed: tokens[" + std::to_string(i) + "]";
      BV_ASSIGN_OR_RETURN(Token token, read_token((*tokens)[i], where));
      // Compares ids exactly. A token for "dev-user-2" in a seed that lists only "dev-user-1"
      // fails the whole read, and the message names that id.
      const bool known = std::any_of(seed.users.begin(), seed.users.end(),
                                     [&](const User& u) { return u.id == token.user_id; });
      if (!known) return error(where + ": names the unknown user \"" + token.user_id + "\"");
      seed.tokens.push_back(std::move(token));
    }
  }
  return seed;
}

}  // namespace devserver
