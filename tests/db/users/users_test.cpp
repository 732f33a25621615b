// The accounts table of the shared database: the three operations on a fresh
// config folder per test, the record's JSON forms, and the three commands as the
// interface calls them through a router table.
#include "db/users/users.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <tuple>

#include "core/env.h"
#include "db/user_db/legacy_db.h"
#include "ipc/command.h"
#include "ipc/router.h"
#include "ipc/router_fixture.h"
#include "platform/sqlite/sqlite.h"
#include "slow_call/record_reader.h"
#include "support/files.h"

namespace {

using db::users::User;
namespace sqlite = platform::sqlite;

// Exercises the accounts table at three levels: the operations that take an environment, the JSON
// reader and writer for User, and the commands called by name through a router. The fixture gives
// each table test an empty config folder and a fake environment pointing at it, so the operations
// and the direct SQL connection reach the same database file. The command test has no fake
// environment to pass in and sets the process variable instead. Later steps in a test often rely
// on rows left by earlier ones, so their order matters.
class UsersTable : public ::testing::Test {
 protected:
  // A direct connection to the same file, for arranging and reading back.
  sqlite::Connection direct() {
    Result<sqlite::Connection> db = db::user_db::legacy_db::open(env_);
    EXPECT_TRUE(db.has_value()) << (db ? "" : db.error());
    return std::move(*db);
  }
  std::int64_t rows() {
    sqlite::Connection db = direct();
    auto count = db.prepare("SELECT COUNT(*) FROM users");
    EXPECT_TRUE(count.has_value());
    // The step result is compared whole, so this fails both on a database error and on a missing
    // row.
    EXPECT_EQ(count->step(), sqlite::Step::row);
    return count->column_int64(0);
  }
  // id stays unset, which makes create_or_update_user insert a new row; a User carrying an id is
  // treated as an update of that row.
  User account(std::string google_id, std::string email, std::string name) {
    User user;
    user.google_id = std::move(google_id);
    user.email = std::move(email);
    user.name = std::move(name);
    return user;
  }

  // Has to be declared before env_, whose initialiser reads this folder's path.
  test_support::TempDir config_{"bv-users"};
  core::env::FakeEnv env_{{"XDG_CONFIG_HOME", config_.path().string()},
                          {"HOME", config_.path().string()}};
};

// "YYYY-MM-DD HH:MM:SS"
bool is_sqlite_time(const std::optional<std::string>& text) {
  // Checks the shape and not the digits: "2026-01-01 00:00:00" has 19 characters, a dash at index
  // 4 and a space at index 10.
  return text.has_value() && text->size() == 19 && (*text)[4] == '-' && (*text)[10] == ' ';
}

TEST_F(UsersTable, create_inserts_and_a_second_write_of_the_id_updates) {
  User ada = account("g-ada", "ada@example.test", "Ada");
  ada.avatar_url = "https://example.test/ada.png";
  const Result<User> created = db::users::create_or_update_user(env_, ada);
  ASSERT_TRUE(created.has_value()) << created.error();
  ASSERT_TRUE(created->id.has_value());
  EXPECT_EQ(created->google_id, "g-ada");
  EXPECT_EQ(created->avatar_url, "https://example.test/ada.png");
  EXPECT_TRUE(created->is_active);
  EXPECT_TRUE(is_sqlite_time(created->created_at)) << created->created_at.value_or("null");
  EXPECT_TRUE(is_sqlite_time(created->updated_at));

  // An old updated_at, so that the trigger's move shows within one second.
  {
    // The block closes this extra connection before the next write goes through the operation
    // under test.
    sqlite::Connection db = direct();
    ASSERT_TRUE(db.exec("UPDATE users SET updated_at='2000-01-01 00:00:00'").has_value());
  }
  // The copy keeps the id the database assigned, so the second call updates that row.
  User renamed = *created;
  renamed.name = "Ada L.";
  renamed.avatar_url.reset();
  renamed.is_active = false;
  // Times supplied by the caller must not reach the table. If they did, the created_at comparison
  // below would find "ignored" in place of the first value.
  renamed.created_at = "ignored";
  renamed.updated_at = "ignored";
  const Result<User> updated = db::users::create_or_update_user(env_, renamed);
  ASSERT_TRUE(updated.has_value()) << updated.error();
  EXPECT_EQ(updated->id, created->id);
  EXPECT_EQ(updated->name, "Ada L.");
  EXPECT_EQ(updated->avatar_url, std::nullopt);
  EXPECT_FALSE(updated->is_active);
  EXPECT_EQ(updated->created_at, created->created_at);
  EXPECT_TRUE(is_sqlite_time(updated->updated_at));
  EXPECT_NE(updated->updated_at, "2000-01-01 00:00:00");
  EXPECT_EQ(rows(), 1);
}

TEST_F(UsersTable, writes_fail_with_the_databases_own_text) {
  ASSERT_TRUE(db::users::create_or_update_user(env_, account("g1", "a@x.test", "A")).has_value());
  struct Case {
    std::string name;
    User user;
    std::string failure;
  };
  // No row has id 4242, and the write has to fail instead of falling back to an insert.
  User unknown = account("g9", "z@x.test", "Z");
  unknown.id = 4242;
  const Case cases[] = {
      {"an id no row has", unknown, "Query returned no rows"},
      {"an email already taken", account("g2", "a@x.test", "B"),
       "UNIQUE constraint failed: users.email"},
      {"a Google id already taken", account("g1", "b@x.test", "B"),
       "UNIQUE constraint failed: users.google_id"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(db::users::create_or_update_user(env_, c.user), error(c.failure));
    // A refused write leaves the table as it was, with the one row made at the start.
    EXPECT_EQ(rows(), 1);
  }
}

TEST_F(UsersTable, look_up_by_google_id) {
  const Result<User> stored =
      db::users::create_or_update_user(env_, account("g-known", "k@x.test", "K"));
  ASSERT_TRUE(stored.has_value());
  using Found = Result<std::optional<User>>;
  // The whole record is compared, including the id and times set by the database. An unknown id is
  // a success holding nullopt, not an error.
  EXPECT_EQ(db::users::get_user_by_google_id(env_, "g-known"), Found(*stored));
  EXPECT_EQ(db::users::get_user_by_google_id(env_, "g-unknown"), Found(std::nullopt));
  // Bound, not spliced into the statement.
  EXPECT_EQ(db::users::get_user_by_google_id(env_, "' OR 1=1 --"), Found(std::nullopt));
}

TEST_F(UsersTable, the_profile_is_copied_once) {
  auth::user::UserProfile profile{"u1", "g-p", "p@x.test", "Pat", ""};
  const Result<User> first = db::users::migrate_user_from_keychain(env_, profile);
  ASSERT_TRUE(first.has_value()) << first.error();
  // An empty avatar address is stored as an empty string and does not turn into NULL.
  EXPECT_EQ(first->avatar_url, "");
  EXPECT_TRUE(first->is_active);
  // The Google id stays g-p, so the second call finds the first row and returns it unchanged,
  // ignoring the new name and email.
  profile.name = "Someone Else";
  profile.email = "else@x.test";
  EXPECT_EQ(db::users::migrate_user_from_keychain(env_, profile), *first);
  EXPECT_EQ(rows(), 1);
}

TEST_F(UsersTable, each_account_has_its_own_row_with_or_without_a_google_id) {
  struct Case {
    std::string name;
    auth::user::UserProfile profile;
    // The key is the Google id when there is one and otherwise the user id: u1 with g-1 is stored
    // under g-1, b-1 with an empty Google id under b-1. With neither, the call fails.
    Result<std::string> key;  // the row's google_id column
  };
  // The cases share one database and run in order; the fourth needs the row made by the second.
  const Case cases[] = {
      {"google account", {"u1", "g-1", "g@x.test", "G", ""}, "g-1"},
      {"first back-end account", {"b-1", "", "b1@x.test", "B1", ""}, "b-1"},
      {"second back-end account", {"b-2", "", "b2@x.test", "B2", ""}, "b-2"},
      {"first back-end account again", {"b-1", "", "b1@x.test", "Renamed", ""}, "b-1"},
      {"neither id",
       {std::nullopt, "", "n@x.test", "N", ""},
       error("Profile has neither a Google id nor a user id")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Result<User> row = db::users::migrate_user_from_keychain(env_, c.profile);
    if (!c.key.has_value()) {
      EXPECT_EQ(row, error(c.key.error()));
      continue;
    }
    ASSERT_TRUE(row.has_value()) << row.error();
    EXPECT_EQ(row->google_id, *c.key);
    // A row found is returned as stored: only the first copy's name counts.
    EXPECT_EQ(row->name, c.name == "first back-end account again" ? "B1" : c.profile.name);
  }
  // Five cases give three rows, g-1, b-1 and b-2: the repeated account finds its row and the one
  // without ids is refused.
  EXPECT_EQ(rows(), 3);
}

TEST_F(UsersTable, is_active_is_true_only_for_1) {
  {
    sqlite::Connection db = direct();
    // The integers are written with plain SQL, so this checks how the column is read, apart from
    // how the operations write it.
    ASSERT_TRUE(db.exec("INSERT INTO users (google_id, email, name, is_active) VALUES "
                        "('g0','0@x','z',0), ('g1','1@x','o',1)")
                    .has_value());
  }
  for (const auto& [google_id, active] : {std::pair{"g0", false}, std::pair{"g1", true}}) {
    SCOPED_TRACE(google_id);
    const auto found = db::users::get_user_by_google_id(env_, google_id);
    // The outer value says the query worked and the inner one that a row was found. Both must hold
    // before the double dereference below.
    ASSERT_TRUE(found.has_value() && found->has_value());
    EXPECT_EQ((*found)->is_active, active);
  }
}

TEST(User, json_forms) {
  struct Case {
    std::string text;
    Result<User> user;
  };
  User minimal;
  minimal.google_id = "g";
  minimal.email = "e";
  minimal.name = "n";
  minimal.is_active = false;
  // Matches the array case, where position stands in for the key: 7 is the id, "a" the avatar
  // address, false is_active, and the closing null leaves updated_at unset.
  User full = minimal;
  full.id = 7;
  full.avatar_url = "a";
  full.created_at = "2026-01-01 00:00:00";
  // Optional fields may be absent or null with the same result, and unknown keys such as extra are
  // skipped. is_active has no fallback, and a repeated key is an error, not a case of the last one
  // winning.
  const Case cases[] = {
      {R"({"google_id":"g","email":"e","name":"n","is_active":false})", minimal},
      {R"({"id":null,"google_id":"g","email":"e","name":"n","avatar_url":null,"is_active":false,)"
       R"("extra":1})",
       minimal},
      {R"([7,"g","e","n","a",false,"2026-01-01 00:00:00",null])", full},
      {R"({"google_id":"g","email":"e","name":"n"})", error("missing field `is_active`")},
      {R"({"google_id":"g","google_id":"g","email":"e","name":"n","is_active":true})",
       error("duplicate field `google_id`")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(core::json::read_text<User>(c.text), c.user);
  }
  // Values are not converted between types: a fraction or a string is no id, and 1 is no boolean.
  // Just the refusal is checked, not its wording.
  for (const char* refused :
       {R"({"id":1.5,"google_id":"g","email":"e","name":"n","is_active":true})",
        R"({"id":"7","google_id":"g","email":"e","name":"n","is_active":true})",
        R"({"google_id":"g","email":"e","name":"n","is_active":1})"}) {
    SCOPED_TRACE(refused);
    EXPECT_FALSE(core::json::read_text<User>(refused).has_value());
  }
  // Unset fields are written as null and not dropped, in the same order the array form is read.
  EXPECT_EQ(core::json::write(minimal),
            R"({"id":null,"google_id":"g","email":"e","name":"n","avatar_url":null,)"
            R"("is_active":false,"created_at":null,"updated_at":null})");
}

// --- The commands, as the interface calls them ---------------------------------------

namespace ipc_command = ipc;
// Each row ties a command name to its function and to the payload key holding its argument. The
// keys are part of the interface's contract, so googleId and userProfile differ in style from the
// record's own google_id.
struct Commands {
  static constexpr auto rows = std::tuple{
      ipc_command::sync<"create_or_update_user", &db::users::commands::create_or_update_user>(
          ipc_command::key("user")),
      ipc_command::sync<"get_user_by_google_id", &db::users::commands::get_user_by_google_id>(
          ipc_command::key("googleId")),
      ipc_command::sync<"migrate_user_from_keychain",
                        &db::users::commands::migrate_user_from_keychain>(
          ipc_command::key("userProfile")),
  };
};

TEST(users_commands, answer_through_the_router_on_the_process_config_folder) {
  test_support::TempDir config("bv-users-commands");
  ::setenv("XDG_CONFIG_HOME", config.path().c_str(), 1);
  // Declared before the handler, which is given a pointer to this log and so must not outlive it.
  slow_call_test::RecordedLog records;
  const auto handler =
      ipc::router::make_invoke_handler_for<Commands>({.persistence_log = &records.log()});
  // Returns the reply as text, with "json " before a result and "reject " before an error. The
  // handler returning true means that it took the command.
  const auto call = [&](std::string command, std::string payload) {
    auto reply = std::make_shared<router_test::FakeReply>();
    EXPECT_TRUE(handler(router_test::call(std::move(command), std::move(payload)), reply));
    return reply->wait();
  };

  const std::string created =
      call("create_or_update_user",
           R"({"user":{"google_id":"g1","email":"a@x.test","name":"A","is_active":true}})");
  // The creation time depends on when the test runs, so the comparison stops at its opening quote.
  // The id is 1 because the folder starts empty.
  EXPECT_TRUE(created.starts_with(R"(json {"id":1,"google_id":"g1","email":"a@x.test","name":"A",)"
                                  R"("avatar_url":null,"is_active":true,"created_at":")"))
      << created;
  EXPECT_EQ(call("get_user_by_google_id", R"({"googleId":"nobody"})"), "json null");
  // Equal to the creation reply down to the times, so creating returns the row as stored.
  EXPECT_EQ(call("get_user_by_google_id", R"({"googleId":"g1"})"), created);
  const std::string copied = call(
      "migrate_user_from_keychain",
      R"({"userProfile":{"id":"u2","google_id":"g2","email":"b@x.test","name":"B","avatar_url":""}})");
  EXPECT_TRUE(copied.starts_with(R"(json {"id":2,"google_id":"g2","email":"b@x.test","name":"B",)"
                                 R"("avatar_url":"","is_active":true,)"))
      << copied;
  // Refused by the argument reader before the database is opened.
  EXPECT_EQ(call("create_or_update_user", R"({"user":{"google_id":"g3","email":"c","name":"C"}})"),
            "reject invalid args `user` for command `create_or_update_user`: missing field "
            "`is_active`");
  EXPECT_EQ(call("create_or_update_user",
                 R"({"user":{"id":99,"google_id":"g3","email":"c","name":"C","is_active":true}})"),
            "reject Query returned no rows");
  ::unsetenv("XDG_CONFIG_HOME");
}

}  // namespace
