// The accounts table of the older database that every account on the machine
// shares ("brisvale.db" directly in the application config folder, opened and
// migrated through db/user_db/legacy_db.h), not the per-user encrypted file.
// Three commands still read and write it: create or update a row, look a row up
// by Google account id, and copy the signed-in profile into it.
//
// User is exchanged with the interface as {id, google_id, email, name,
// avatar_url, is_active, created_at, updated_at} (that order; every key written,
// nulls included); read from such an object (id, avatar_url and the two times may
// be missing or null, the others are required) or from an array of the eight
// values. The writes ignore the two times: the database fills them, and the
// table's trigger moves updated_at on every update.
//
// Every call opens its own connection and closes it before returning; SQL is
// bound, never built from values. Errors: the path's text ("Failed to get app
// config dir: {}"), "Failed to open database: {}", the migrations' texts, and the
// database's own text for any statement ("Query returned no rows" when a
// read-back finds nothing).
//
// Threads: blocking file I/O on the calling thread (the commands run on the main
// thread, as the table has always been used: its statements are small and have
// no busy timeout).
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "auth/user.h"
#include "core/env.h"
#include "core/json.h"
#include "core/result.h"

namespace platform::sqlite {
class Connection;
class Statement;
}  // namespace platform::sqlite

namespace db::users {

struct User {
  std::optional<std::int64_t> id;  // none: a row yet to be inserted
  std::string google_id;
  std::string email;
  std::string name;
  std::optional<std::string> avatar_url;
  bool is_active = true;
  std::optional<std::string> created_at;  // SQLite date-time text, UTC
  std::optional<std::string> updated_at;
  bool operator==(const User&) const = default;
};
constexpr auto json_record(core::json::Tag<User>) {
  using core::json::field;
  constexpr core::json::FieldOptions optional_in_array{.default_if_missing = true};
  return core::json::record<User>("User", {.accept_array = true}, field<&User::id>("id"),
                                  field<&User::google_id>("google_id"),
                                  field<&User::email>("email"), field<&User::name>("name"),
                                  field<&User::avatar_url>("avatar_url", optional_in_array),
                                  field<&User::is_active>("is_active"),
                                  field<&User::created_at>("created_at", optional_in_array),
                                  field<&User::updated_at>("updated_at", optional_in_array));
}

// The eight columns "id, google_id, email, name, avatar_url, is_active,
// created_at, updated_at" of a row, by position; is_active is true only for 1.
User row_to_user(const platform::sqlite::Statement& row);

// Opens (and brings up to date) the shared database under `env`'s config folder.
Result<platform::sqlite::Connection> get_db(const core::env::Env& env);

// With an id: updates that row (google_id, email, name, avatar_url, is_active)
// and reads it back ("Query returned no rows" when no row has the id). Without:
// inserts a row and reads it back.
Result<User> create_or_update_user(const core::env::Env& env, const User& user);

// The row with this Google id, or none.
Result<std::optional<User>> get_user_by_google_id(const core::env::Env& env,
                                                  std::string_view google_id);

// The row of the profile's account, unchanged when there is one; otherwise a new
// active row from the profile (avatar_url as given, "" included). An account is
// keyed by its Google id, or, for a back-end sign-in that has none (an empty
// `google_id`), by its back-end user id, which the row then holds in its
// `google_id` column: every account gets its own row. A profile with neither is
// refused with "Profile has neither a Google id nor a user id".
Result<User> migrate_user_from_keychain(const core::env::Env& env,
                                        const auth::user::UserProfile& profile);

}  // namespace db::users

// The IPC command bodies (synchronous, on the main thread), on the process's
// environment. Arguments: "user", "googleId", "userProfile".
namespace db::users::commands {

Result<User> create_or_update_user(User user);
Result<std::optional<User>> get_user_by_google_id(std::string google_id);
Result<User> migrate_user_from_keychain(auth::user::UserProfile user_profile);

}  // namespace db::users::commands
