/*
 * Runs the account reads and writes as prepared statements, on a connection that each database
 * call gets from get_db and drops when it returns. Both selects feed first_user, which keeps an
 * empty result apart from a failed step, and row_to_user, which turns the current row into a User.
 * After an insert or update the row is selected again on the same connection, so the caller
 * receives what the table holds, including values the database filled in. The commands at the end
 * pass the system environment to the functions of the same name.
 */
#include "db/users/users.h"

#include <utility>

#include "db/user_db/legacy_db.h"
#include "platform/sqlite/sqlite.h"

namespace db::users {
namespace {

namespace sqlite = platform::sqlite;

// row_to_user reads these columns by position, 0 to 7. A column added or moved here must change
// there and in select_by_google_id as well.
constexpr std::string_view select_by_id =
    "SELECT id, google_id, email, name, avatar_url, is_active, created_at, updated_at FROM users "
    "WHERE id=?1";
constexpr std::string_view select_by_google_id =
    "SELECT id, google_id, email, name, avatar_url, is_active, created_at, updated_at FROM users "
    "WHERE google_id=?1";
// ?1 to ?4 stand for the same columns as in the two inserts, so bind_account serves all three
// statements. The caller binds ?5 and ?6.
constexpr std::string_view update_sql =
    "UPDATE users SET google_id=?1, email=?2, name=?3, avatar_url=?4, is_active=?5 WHERE id=?6";
constexpr std::string_view insert_sql =
    "INSERT INTO users (google_id, email, name, avatar_url, is_active) VALUES (?1,?2,?3,?4,?5)";
// is_active is the literal 1 here, so bind_account alone fills every parameter.
constexpr std::string_view insert_active_sql =
    "INSERT INTO users (google_id, email, name, avatar_url, is_active) VALUES (?1,?2,?3,?4,1)";
constexpr std::string_view no_row_text = "Query returned no rows";
constexpr std::string_view no_account_key_text = "Profile has neither a Google id nor a user id";

// Keeps NULL apart from empty text: NULL gives none, an empty string gives a value of length zero.
std::optional<std::string> optional_text(const sqlite::Statement& row, int column) {
  if (row.is_null(column)) return std::nullopt;
  return row.column_text(column);
}

// The first row of a select, or none.
Result<std::optional<User>> first_user(sqlite::Statement& query) {
  BV_ASSIGN_OR_RETURN(const sqlite::Step step, query.step());
  if (step == sqlite::Step::done) return std::optional<User>();
  return std::optional<User>(row_to_user(query));
}

// A missing row is an error here, unlike in find_by_google_id, because the callers have just
// written the row they ask for.
Result<User> read_back(sqlite::Connection& db, std::int64_t id) {
  BV_ASSIGN_OR_RETURN(sqlite::Statement query, db.prepare(select_by_id));
  BV_TRY(query.bind_int64(1, id));
  BV_ASSIGN_OR_RETURN(std::optional<User> user, first_user(query));
  if (!user.has_value()) return error(std::string(no_row_text));
  return std::move(*user);
}

// Binds google_id, email, name, avatar_url as ?1 to ?4.
Status bind_account(sqlite::Statement& statement, const std::string& google_id,
                    const std::string& email, const std::string& name,
                    const std::optional<std::string>& avatar_url) {
  BV_TRY(statement.bind_text(1, google_id));
  BV_TRY(statement.bind_text(2, email));
  BV_TRY(statement.bind_text(3, name));
  // No avatar is stored as NULL, which optional_text turns back into none on reading.
  if (avatar_url.has_value()) return statement.bind_text(4, *avatar_url);
  return statement.bind_null(4);
}

Result<std::optional<User>> find_by_google_id(sqlite::Connection& db, std::string_view google_id) {
  BV_ASSIGN_OR_RETURN(sqlite::Statement query, db.prepare(select_by_google_id));
  BV_TRY(query.bind_text(1, google_id));
  return first_user(query);
}

}  // namespace

User row_to_user(const sqlite::Statement& row) {
  User user;
  user.id = row.column_int64(0);
  user.google_id = row.column_text(1);
  user.email = row.column_text(2);
  user.name = row.column_text(3);
  user.avatar_url = optional_text(row, 4);
  user.is_active = static_cast<std::int32_t>(row.column_int64(5)) == 1;
  user.created_at = optional_text(row, 6);
  user.updated_at = optional_text(row, 7);
  return user;
}

Result<sqlite::Connection> get_db(const core::env::Env& env) {
  return user_db::legacy_db::open(env);
}

Result<User> create_or_update_user(const core::env::Env& env, const User& user) {
  BV_ASSIGN_OR_RETURN(sqlite::Connection db, get_db(env));
  const std::int64_t active = user.is_active ? 1 : 0;
  if (user.id.has_value()) {
    BV_ASSIGN_OR_RETURN(sqlite::Statement update, db.prepare(update_sql));
    BV_TRY(bind_account(update, user.google_id, user.email, user.name, user.avatar_url));
    BV_TRY(update.bind_int64(5, active));
    BV_TRY(update.bind_int64(6, *user.id));
    // An UPDATE that matches no row still succeeds in SQLite, so an unknown id is noticed only by
    // the read-back that follows.
    BV_TRY(update.step());
    return read_back(db, *user.id);
  }
  BV_ASSIGN_OR_RETURN(sqlite::Statement insert, db.prepare(insert_sql));
  BV_TRY(bind_account(insert, user.google_id, user.email, user.name, user.avatar_url));
  BV_TRY(insert.bind_int64(5, active));
  BV_TRY(insert.step());
  // SQLite keeps the last rowid per connection, so this must use the connection that did the
  // insert. The read-back also relies on id being the table's rowid.
  return read_back(db, db.last_insert_rowid());
}

Result<std::optional<User>> get_user_by_google_id(const core::env::Env& env,
                                                  std::string_view google_id) {
  BV_ASSIGN_OR_RETURN(sqlite::Connection db, get_db(env));
  return find_by_google_id(db, google_id);
}

Result<User> migrate_user_from_keychain(const core::env::Env& env,
                                        const auth::user::UserProfile& profile) {
  // Back-end sign-ins carry no Google id: keying them all on "" would hand every
  // later account the first one's row.
  const std::string key = !profile.google_id.empty() ? profile.google_id : profile.id.value_or("");
  // Tested before the database is opened. A profile without a Google id but with id "u7" gets the
  // key "u7" and goes on.
  if (key.empty()) return error(std::string(no_account_key_text));
  BV_ASSIGN_OR_RETURN(sqlite::Connection db, get_db(env));
  BV_ASSIGN_OR_RETURN(std::optional<User> existing, find_by_google_id(db, key));
  if (existing.has_value()) return std::move(*existing);
  BV_ASSIGN_OR_RETURN(sqlite::Statement insert, db.prepare(insert_active_sql));
  const std::optional<std::string> avatar = profile.avatar_url;
  // Binds the key, not profile.google_id, so that the next call for this account finds the row by
  // the same lookup.
  BV_TRY(bind_account(insert, key, profile.email, profile.name, avatar));
  BV_TRY(insert.step());
  return read_back(db, db.last_insert_rowid());
}

}  // namespace db::users

namespace db::users::commands {

Result<User> create_or_update_user(User user) {
  return users::create_or_update_user(core::env::system_env(), user);
}

Result<std::optional<User>> get_user_by_google_id(std::string google_id) {
  // The users:: qualifier is needed: an unqualified name would find this namespace's own
  // one-argument function first.
  return users::get_user_by_google_id(core::env::system_env(), google_id);
}

Result<User> migrate_user_from_keychain(auth::user::UserProfile user_profile) {
  return users::migrate_user_from_keychain(core::env::system_env(), user_profile);
}

}  // namespace db::users::commands
