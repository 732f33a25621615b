// Where a user's database lies, which uids may name a folder, the development
// profile root and injected failure, the sign-in retry and the plain-header test.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>

#include "db/user_db/connection.h"
#include "db/user_db/encryption.h"
#include "support/files.h"
#include "user_db_fixture.h"

namespace {

namespace fs = std::filesystem;
namespace encryption = db::user_db::encryption;
using namespace user_db_test;
using namespace std::chrono_literals;

// A uid becomes a single folder name, so separators, dots, blanks, an inner NUL and non-ASCII
// bytes are all refused. Length is bounded too: 128 letters pass and 129 do not.
TEST(validate_uid, accepts_only_safe_folder_names) {
  struct Case {
    std::string uid;
    bool ok;
  };
  // The NUL case gives its length, 3; without it the string would end at the NUL and become "a", a
  // valid uid. "a.b" shows that a dot is refused inside a name as well, not just in "." and "..".
  const Case cases[] = {
      {"u1", true},
      {"6f1c2b9e-3d4a-4c5b-9e8f-0a1b2c3d4e5f", true},
      {"google_112233445566778899", true},
      {std::string(128, 'a'), true},
      {std::string(129, 'a'), false},
      {"", false},
      {".", false},
      {"..", false},
      {"../other", false},
      {"a/b", false},
      {"/etc", false},
      {"a.b", false},
      {"a b", false},
      {"a\\b", false},
      {std::string("a\0b", 3), false},
      {"caf\xc3\xa9", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.uid);
    const Status got = encryption::validate_uid(c.uid);
    EXPECT_EQ(got.has_value(), c.ok);
    // The error may be read only when there is no value; a uid accepted by mistake was already
    // reported by the check above.
    if (!c.ok && !got.has_value()) {
      EXPECT_EQ(got.error(), "invalid user id");
    }
  }
}

TEST(db_path, both_forms_name_one_file_under_the_config_folder) {
  FakeHost fake;
  // With XDG_CONFIG_HOME, and with only HOME (the ~/.config fallback).
  for (const bool with_xdg : {true, false}) {
    SCOPED_TRACE(with_xdg);
    // One host serves both passes and the variable is not set again, so the pass with
    // XDG_CONFIG_HOME has to come first.
    if (!with_xdg) fake.env().unset("XDG_CONFIG_HOME");
    const fs::path expected = (with_xdg ? fake.dir() / "config" : fake.dir() / "home" / ".config") /
                              "io.brisvale.brisvale" / "profiles" / "u1" / "brisvale.db";
    auto with_handle = encryption::user_brisvale_db_path(fake.host(), "u1");
    auto handle_free = encryption::brisvale_db_path_for(fake.host(), "u1");
    ASSERT_TRUE(with_handle.has_value()) << with_handle.error();
    ASSERT_TRUE(handle_free.has_value()) << handle_free.error();
    EXPECT_EQ(*with_handle, expected);
    EXPECT_EQ(*handle_free, *with_handle);
    // The profile folder exists, private; asking again is no error.
    EXPECT_EQ(mode_of(expected.parent_path()), 0700u);
    // The folder that holds all users' folders is private too; were it open, the uids could be
    // read there as folder names.
    EXPECT_EQ(mode_of(expected.parent_path().parent_path()), 0700u);
    EXPECT_TRUE(encryption::user_brisvale_db_path(fake.host(), "u1").has_value());
  }
}

TEST(db_path, refuses_an_unsafe_uid_before_touching_the_disk) {
  FakeHost fake;
  // Joining a path with an absolute one drops the left side, so an unchecked "/abs" would leave
  // the profile root entirely, while the two forms with ".." would climb out of it.
  for (const char* uid : {"../escape", "/abs", ".."}) {
    SCOPED_TRACE(uid);
    auto with_handle = encryption::user_brisvale_db_path(fake.host(), uid);
    auto handle_free = encryption::brisvale_db_path_for(fake.host(), uid);
    ASSERT_FALSE(with_handle.has_value());
    ASSERT_FALSE(handle_free.has_value());
    EXPECT_EQ(with_handle.error(), "invalid user id");
    EXPECT_EQ(handle_free.error(), "invalid user id");
  }
  // The absent config folder shows that the uid is refused before any profile folder is created.
  EXPECT_FALSE(fs::exists(fake.dir() / "config"));
  EXPECT_FALSE(fs::exists(fake.dir() / "escape"));
}

TEST(db_path, reports_a_profile_folder_it_cannot_create) {
  FakeHost fake;
  // A file where the config folder should be.
  test_support::write_file(fake.dir() / "config", "not a folder");
  auto with_handle = encryption::user_brisvale_db_path(fake.host(), "u1");
  ASSERT_FALSE(with_handle.has_value());
  EXPECT_TRUE(with_handle.error().starts_with("Failed to create profile dir: "))
      << with_handle.error();
  // The handle-free form carries on; the open after it will fail in its own words.
  auto handle_free = encryption::brisvale_db_path_for(fake.host(), "u1");
  ASSERT_TRUE(handle_free.has_value());
  EXPECT_EQ(*handle_free, fake.db_path("u1"));
}

TEST(dev_profiles_root, follows_the_variable_then_the_harness_file_in_development_builds_only) {
  struct Case {
    const char* name;
    bool dev_build;
    // Unset and empty are different inputs: nullopt leaves the variable out, while "" sets it to
    // nothing and still wins over the file, giving a root that is present but empty.
    std::optional<std::string> variable;
    std::optional<std::string> file;
    std::optional<std::string> root;
  };
  // The file's text is trimmed and the variable's is not: "  /from/file \n" becomes "/from/file",
  // but " /spaced/ " keeps its blanks. A file of white space alone counts as no file.
  const Case cases[] = {
      {"release build ignores both", false, "/from/var", "/from/file", std::nullopt},
      {"variable wins over file", true, "/from/var", "/from/file", "/from/var"},
      {"variable is not trimmed", true, " /spaced/ ", std::nullopt, " /spaced/ "},
      {"empty variable is used", true, "", "/from/file", ""},
      {"file is trimmed", true, std::nullopt, "  /from/file \n", "/from/file"},
      {"blank file means none", true, std::nullopt, " \n\t", std::nullopt},
      {"nothing configured", true, std::nullopt, std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeHost fake;
    fake.mutable_host().dev_build = c.dev_build;
    if (c.variable) fake.env().set("BRISVALE_PROFILE_ROOT", *c.variable);
    if (c.file) {
      fs::create_directories(fake.dir() / "tmp" / "brisvale-harness");
      test_support::write_file(fake.dir() / "tmp" / "brisvale-harness" / "profile-root", *c.file);
    }
    const auto root = encryption::dev_profiles_root(fake.host());
    // Presence is compared by itself, because an empty root and no root must not pass for each
    // other.
    EXPECT_EQ(root.has_value(), c.root.has_value());
    if (root && c.root) {
      EXPECT_EQ(root->string(), *c.root);
    }
  }
}

TEST(dev_profiles_root, puts_user_folders_directly_in_the_root) {
  FakeHost fake;
  fake.mutable_host().dev_build = true;
  fake.env().set("BRISVALE_PROFILE_ROOT", (fake.dir() / "dev-root").string());
  auto path = encryption::user_brisvale_db_path(fake.host(), "u1");
  ASSERT_TRUE(path.has_value()) << path.error();
  // Neither the application folder nor "profiles" comes between this root and the uid, unlike the
  // layout under the config folder.
  EXPECT_EQ(*path, fake.dir() / "dev-root" / "u1" / "brisvale.db");
}

TEST(dev_injected_open_failure, is_read_afresh_in_development_builds_only) {
  FakeHost fake;
  fs::create_directories(fake.dir() / "tmp" / "brisvale-harness");
  const fs::path file = fake.dir() / "tmp" / "brisvale-harness" / "fail-db-open";
  test_support::write_file(file, "  disk on fire \n");
  // The file is already in place, so the build kind alone accounts for the absent failure.
  EXPECT_EQ(encryption::dev_injected_open_failure(fake.host()), std::nullopt);
  fake.mutable_host().dev_build = true;
  EXPECT_EQ(encryption::dev_injected_open_failure(fake.host()), "disk on fire");
  // Text that trims to nothing injects no failure. The same host sees the change on its next call,
  // so no earlier answer may be kept.
  test_support::write_file(file, "\n");
  EXPECT_EQ(encryption::dev_injected_open_failure(fake.host()), std::nullopt);
}

TEST(require_logged_in_with_retry, asks_three_times_120_ms_apart) {
  struct Case {
    int failures;
    bool signed_in;
    std::optional<std::string> uid;
    int asks;
    std::chrono::milliseconds waited;
  };
  // Three asks have two pauses between them, 2 x 120 = 240 ms; a pause after the last would make
  // it 360. Two failures leave the third ask to succeed, three use up every ask, and being signed
  // out is retried just like a failed ask.
  const Case cases[] = {
      {0, true, "u1", 1, 0ms},
      {2, true, "u1", 3, 240ms},
      {3, true, std::nullopt, 3, 240ms},
      {0, false, std::nullopt, 3, 240ms},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.failures);
    FakeHost fake;
    if (c.signed_in) fake.sign_in("u1", "k");
    fake.fail_sign_in_asks(c.failures);
    const auto start = fake.clock().monotonic_now();
    const Result<std::string> uid = encryption::require_logged_in_with_retry(fake.host());
    EXPECT_EQ(fake.clock().monotonic_now() - start, c.waited);
    EXPECT_EQ(fake.sign_in_asks(), c.asks);
    if (c.uid) {
      ASSERT_TRUE(uid.has_value());
      EXPECT_EQ(*uid, *c.uid);
    } else {
      ASSERT_FALSE(uid.has_value());
      EXPECT_EQ(uid.error(), "Unauthorized");
    }
  }
}

TEST(brisvale_is_plaintext, is_true_only_for_the_plain_header) {
  test_support::TempDir dir;
  const fs::path fresh = dir.file("fresh.db");
  // Creating a table makes sqlite3 write the header; a database nothing was written to could be
  // left as an empty file.
  test_support::command_output("sqlite3 " + shell_quoted(fresh.string()) + " 'CREATE TABLE t(x);'");
  const fs::path encrypted = dir.file("encrypted.db");
  ASSERT_TRUE(db::user_db::connection::open_keyed(encrypted, "k").has_value());
  // These ten bytes agree with the header as far as they go, but the file ends before the
  // sixteenth.
  test_support::write_file(dir.file("ten.db"), "SQLite for");
  // The length 16 keeps the zero byte, which belongs to the header; without it the string would
  // stop after 15 characters.
  test_support::write_file(dir.file("header-only.db"), std::string("SQLite format 3\0", 16));
  test_support::write_file(dir.file("no-zero.db"), "SQLite format 3!and more");

  struct Case {
    const char* name;
    bool plain;
  };
  // Nothing creates missing.db: a file that is not there answers false, not an error. In
  // no-zero.db just the sixteenth byte is wrong, "!" where the zero should be.
  const Case cases[] = {
      {"fresh.db", true}, {"header-only.db", true}, {"encrypted.db", false},
      {"ten.db", false},  {"missing.db", false},    {"no-zero.db", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(encryption::brisvale_is_plaintext(dir.file(c.name)), c.plain);
  }
}

TEST(last_session_uid, survives_sign_out_and_follows_the_next_open) {
  FakeHost fake;
  // The last uid is kept for the whole process, so a name unlike the usual "u1" keeps a value left
  // by another test from passing here.
  fake.sign_in("user-a", "key-a");
  ASSERT_TRUE(db::user_db::connection::prepare_and_open(fake.host()).has_value());
  fake.sign_out();
  EXPECT_EQ(db::user_db::connection::last_session_uid(), "user-a");
  // With nobody signed in the open fails, and a failed open must leave the remembered uid as it
  // was.
  EXPECT_FALSE(db::user_db::connection::prepare_and_open(fake.host()).has_value());
  EXPECT_EQ(db::user_db::connection::last_session_uid(), "user-a");
}

}  // namespace
