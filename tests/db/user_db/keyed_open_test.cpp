// The raw-key derivation against SQLCipher's own passphrase keying and against
// openssl, and open_keyed on new, encrypted, plain and wrongly keyed files.
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cctype>
#include <cstdint>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "db/user_db/connection.h"
#include "platform/sqlite/sqlite.h"
#include "support/fast_kdf.h"
#include "support/files.h"
#include "user_db_fixture.h"

namespace {

namespace fs = std::filesystem;
namespace sqlite = platform::sqlite;
namespace connection = db::user_db::connection;
using namespace user_db_test;

std::string sql_literal(std::string_view text) {
  std::string out = "'";
  for (const char c : text) {
    out += c;
    if (c == '\'') out += '\'';
  }
  return out + "'";
}

// Makes a database the way SQLCipher keys a file with a passphrase (its own
// derivation, its own random salt): attached to a scratch connection under KEY.
void create_with_passphrase(const fs::path& path, std::string_view passphrase) {
  auto scratch = sqlite::Connection::open(":memory:");
  ASSERT_TRUE(scratch.has_value()) << scratch.error();
  ASSERT_TRUE(scratch
                  ->exec("ATTACH DATABASE " + sql_literal(path.string()) + " AS enc KEY " +
                         sql_literal(passphrase))
                  .has_value());
  ASSERT_TRUE(scratch
                  ->exec("CREATE TABLE enc.notes(id INTEGER PRIMARY KEY, body TEXT NOT NULL);"
                         "INSERT INTO enc.notes(body) VALUES ('first'), ('second');"
                         "DETACH DATABASE enc;")
                  .has_value());
}

// Reads a file through SQLCipher's own passphrase keying; the row count of notes
// or the library's error.
Result<std::int64_t> count_with_passphrase(const fs::path& path, std::string_view passphrase) {
  auto scratch = sqlite::Connection::open(":memory:");
  if (!scratch.has_value()) return error(scratch.error());
  BV_TRY(scratch->exec("ATTACH DATABASE " + sql_literal(path.string()) + " AS enc KEY " +
                       sql_literal(passphrase)));
  BV_ASSIGN_OR_RETURN(auto count, scratch->prepare("SELECT count(*) FROM enc.notes"));
  BV_ASSIGN_OR_RETURN(auto step, count.step());
  (void)step;
  return count.column_int64(0);
}

std::array<std::uint8_t, 16> salt_of(const fs::path& path) {
  const std::string bytes = test_support::read_file(path);
  std::array<std::uint8_t, 16> salt{};
  for (std::size_t i = 0; i < salt.size() && i < bytes.size(); ++i) {
    salt[i] = static_cast<std::uint8_t>(bytes[i]);
  }
  return salt;
}

std::string hex(std::span<const std::uint8_t> bytes, bool upper = false) {
  const char* digits = upper ? "0123456789ABCDEF" : "0123456789abcdef";
  std::string out;
  for (const std::uint8_t b : bytes) {
    out += digits[b >> 4];
    out += digits[b & 0x0F];
  }
  return out;
}

TEST(raw_key, opens_a_file_keyed_by_sqlcipher_with_the_passphrase_and_matches_openssl) {
  const test_support::RealKdf real_kdf;  // SQLCipher keys the file under its passphrase
  test_support::TempDir dir;
  const fs::path path = dir.file("made-by-sqlcipher.db");
  const std::string passphrase = "K-3f9a'c0ffee";
  create_with_passphrase(path, passphrase);
  const auto salt = salt_of(path);

  auto raw = connection::derive_raw_key(passphrase, salt);
  ASSERT_TRUE(raw.has_value()) << raw.error();

  // openssl's PBKDF2 with SQLCipher 4's parameters gives the same 32 bytes.
  const std::string openssl = test_support::command_output(
      "openssl kdf -keylen 32 -kdfopt digest:SHA512 -kdfopt pass:" + shell_quoted(passphrase) +
      " -kdfopt hexsalt:" + hex(salt) + " -kdfopt iter:256000 PBKDF2");
  std::string openssl_hex;
  for (const char c : openssl) {
    if (std::isxdigit(static_cast<unsigned char>(c))) openssl_hex += c;
  }
  EXPECT_EQ(openssl_hex, hex(*raw, /*upper=*/true)) << openssl;

  sqlite::Options options;
  options.key = *raw;
  auto db = sqlite::Connection::open(path, options);
  ASSERT_TRUE(db.has_value()) << db.error();
  EXPECT_EQ(query_int(*db, "SELECT count(*) FROM notes"), 2);
  // SQLCipher reports the salt it read from the file's first 16 bytes.
  EXPECT_EQ(query_text(*db, "PRAGMA cipher_salt"), header_hex(path));

  // Debian's sqlite3 cannot read it.
  const std::string cli = test_support::command_output("sqlite3 " + shell_quoted(path.string()) +
                                                       " 'SELECT count(*) FROM notes;' 2>&1");
  EXPECT_NE(cli.find("file is not a database"), std::string::npos) << cli;
}

TEST(raw_key, is_a_function_of_key_and_salt_only) {
  const std::array<std::uint8_t, 16> salt_a{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
  std::array<std::uint8_t, 16> salt_b = salt_a;
  salt_b[15] = 17;
  const auto a1 = connection::derive_raw_key("key", salt_a);
  const auto a2 = connection::derive_raw_key("key", salt_a);
  const auto b = connection::derive_raw_key("key", salt_b);
  const auto other_key = connection::derive_raw_key("key2", salt_a);
  ASSERT_TRUE(a1 && a2 && b && other_key);
  EXPECT_EQ(*a1, *a2);
  EXPECT_NE(*a1, *b);
  EXPECT_NE(*a1, *other_key);
}

TEST(open_keyed, creates_a_new_file_that_sqlcipher_opens_with_the_passphrase) {
  const test_support::RealKdf real_kdf;  // SQLCipher keys the file under its passphrase
  connection::invalidate_user_read_conn();
  test_support::TempDir dir;
  const fs::path path = dir.file("new.db");
  const std::string key = "user-key-1";
  const std::uint64_t before = connection::raw_key_derivations();
  {
    auto db = connection::open_keyed(path, key);
    ASSERT_TRUE(db.has_value()) << db.error();
    ASSERT_TRUE(db->exec("CREATE TABLE notes(id INTEGER PRIMARY KEY, body TEXT);"
                         "INSERT INTO notes(body) VALUES ('a');")
                    .has_value());
    EXPECT_EQ(query_int(*db, "PRAGMA foreign_keys"), 1);
  }
  // The key derived to create the file serves the next open too.
  ASSERT_TRUE(connection::open_keyed(path, key).has_value());
  EXPECT_EQ(connection::raw_key_derivations() - before, 1u);
  EXPECT_EQ(mode_of(path), 0600u);
  EXPECT_NE(test_support::read_file(path).substr(0, 16), std::string("SQLite format 3\0", 16));
  auto through_passphrase = count_with_passphrase(path, key);
  ASSERT_TRUE(through_passphrase.has_value()) << through_passphrase.error();
  EXPECT_EQ(*through_passphrase, 1);

  // An empty file counts as new too.
  const fs::path empty = dir.file("empty.db");
  test_support::write_file(empty, "");
  auto db = connection::open_keyed(empty, key);
  ASSERT_TRUE(db.has_value()) << db.error();
}

TEST(open_keyed, refuses_wrong_keys_and_plain_files_in_its_own_words) {
  const test_support::RealKdf real_kdf;  // SQLCipher keys the file under its passphrase
  connection::invalidate_user_read_conn();
  test_support::TempDir dir;
  const fs::path encrypted = dir.file("encrypted.db");
  create_with_passphrase(encrypted, "right");
  const fs::path plain = dir.file("plain.db");
  test_support::command_output("sqlite3 " + shell_quoted(plain.string()) + " 'CREATE TABLE t(x);'");
  const fs::path unreachable = dir.file("no-such-folder") / "x.db";

  struct Case {
    const char* name;
    fs::path path;
    const char* key;
    const char* error_start;  // null: opens
  };
  const Case cases[] = {
      {"wrong key", encrypted, "wrong", "apply brisvale.db key failed: file is not a database"},
      {"plain file", plain, "right", "apply brisvale.db key failed: file is not a database"},
      // ATTACH names the path after this.
      {"missing folder", unreachable, "right", "open db failed: unable to open database"},
      {"right key", encrypted, "right", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto db = connection::open_keyed(c.path, c.key);
    if (c.error_start == nullptr) {
      EXPECT_TRUE(db.has_value()) << db.error();
    } else {
      ASSERT_FALSE(db.has_value());
      EXPECT_TRUE(db.error().starts_with(c.error_start)) << db.error();
    }
  }
}

TEST(open_keyed, derives_once_per_file_salt_and_key) {
  const test_support::RealKdf real_kdf;  // SQLCipher keys the file under its passphrase
  connection::invalidate_user_read_conn();
  test_support::TempDir dir;
  const fs::path path = dir.file("cached.db");
  create_with_passphrase(path, "k");

  // Opens started together wait for one derivation and share it.
  const std::uint64_t before = connection::raw_key_derivations();
  std::vector<std::thread> threads;
  std::atomic<int> opened{0};
  for (int i = 0; i < 4; ++i) {
    threads.emplace_back([&] {
      if (connection::open_keyed(path, "k").has_value()) ++opened;
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(opened.load(), 4);
  EXPECT_EQ(connection::raw_key_derivations() - before, 1u);

  // A wrong key derives anew and drops the entry, so the right key derives again.
  EXPECT_FALSE(connection::open_keyed(path, "not-k").has_value());
  EXPECT_TRUE(connection::open_keyed(path, "k").has_value());
  EXPECT_EQ(connection::raw_key_derivations() - before, 3u);

  // A replaced file with another salt derives again; the file before it is then
  // a miss too, since the cache holds one entry.
  fs::remove(path);
  create_with_passphrase(path, "k");
  EXPECT_TRUE(connection::open_keyed(path, "k").has_value());
  EXPECT_TRUE(connection::open_keyed(path, "k").has_value());
  EXPECT_EQ(connection::raw_key_derivations() - before, 4u);

  // Emptying the caches (sign-out) makes the next open derive again.
  connection::invalidate_user_read_conn();
  EXPECT_TRUE(connection::open_keyed(path, "k").has_value());
  EXPECT_EQ(connection::raw_key_derivations() - before, 5u);
}

// This program derives with the tests' lowered count (support/fast_kdf.h): a key
// derived under one count is never served from the cache under another.
TEST(open_keyed, a_file_keyed_under_the_lowered_count_needs_that_count) {
  connection::invalidate_user_read_conn();
  test_support::TempDir dir;
  const fs::path path = dir.file("lowered.db");
  ASSERT_TRUE(connection::open_keyed(path, "k").has_value());
  {
    const test_support::RealKdf real_kdf;
    auto refused = connection::open_keyed(path, "k");
    ASSERT_FALSE(refused.has_value());
    EXPECT_TRUE(refused.error().starts_with("apply brisvale.db key failed")) << refused.error();
    EXPECT_FALSE(count_with_passphrase(path, "k").has_value());
  }
  const std::uint64_t before = connection::raw_key_derivations();
  EXPECT_TRUE(connection::open_keyed(path, "k").has_value());
  EXPECT_EQ(connection::raw_key_derivations() - before, 1u);
}

TEST(pragma_text, renders_each_storage_class) {
  auto db = sqlite::Connection::open(":memory:");
  ASSERT_TRUE(db.has_value());
  EXPECT_EQ(connection::pragma_text(*db, "user_version"), "Integer(0)");
  EXPECT_EQ(connection::pragma_text(*db, "encoding"), "Text(\"UTF-8\")");
  EXPECT_EQ(connection::pragma_text(*db, "cipher_version").substr(0, 11), "Text(\"4.5.5");
  EXPECT_EQ(connection::pragma_text(*db, "no_such_pragma"), "err(no row)");
}

}  // namespace
