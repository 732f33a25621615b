// The item layer: which store items go to, and deletion of absent items.
#include "auth/token/storage_secret.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "auth/support/log_capture.h"
#include "auth/token/storage.h"
#include "speaker/microphone/types.h"
#include "support/fake_store.h"
#include "support/files.h"

namespace {

namespace fs = std::filesystem;
namespace secret = auth::token::storage::secret;
using platform::secrets::Error;
using platform::secrets::fake::FakeStore;
using test_support::TempDir;

// The file store needs a development build and one of two switches, the variable or the marker
// file; either is enough, whatever the other says. The value must be exactly "file" once
// surrounding white space is removed. Environment and folder are passed in, so the process's own
// settings play no part.
TEST(file_store_choice, by_build_variable_and_marker) {
  struct Case {
    std::string name;
    bool dev_build;
    std::optional<std::string> variable;
    std::optional<std::string> marker;  // content of the marker file
    bool chosen;
  };
  // The no-break space is a literal of its own because "f" is a hex digit: written together, the
  // escape would swallow the first letter of "file".
  const Case cases[] = {
      {"release build, variable", false, "file", std::nullopt, false},
      {"release build, marker", false, std::nullopt, "file", false},
      {"variable", true, "file", std::nullopt, true},
      {"variable with spaces", true, " file ", std::nullopt, true},
      {"variable with tab and line break", true, "\tfile\n", std::nullopt, true},
      {"variable with a no-break space", true,
       "\xC2\xA0"
       "file",
       std::nullopt, true},
      {"capitalised", true, "File", std::nullopt, false},
      {"plural", true, "files", std::nullopt, false},
      {"empty", true, "", std::nullopt, false},
      {"not text", true, "file\xff", std::nullopt, false},
      {"neither", true, std::nullopt, std::nullopt, false},
      {"marker with a line break", true, std::nullopt, "file\n", true},
      {"marker of another kind", true, std::nullopt, "keychain", false},
      {"marker capitalised", true, std::nullopt, "FILE", false},
      {"another variable, marker", true, "keychain", "file", true},
      {"variable and another marker", true, "file", "keychain", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir temp("bv-choice");
    core::env::FakeEnv env;
    // An unset variable and an empty one are separate cases, so it is set only when the case has a
    // value.
    if (c.variable) env.set(std::string(secret::switch_variable), *c.variable);
    if (c.marker) {
      // The mode is set explicitly below because the umask would otherwise decide it, and a marker
      // in a folder open to others is ignored.
      fs::create_directory(temp.path() / "brisvale-harness");
      ::chmod((temp.path() / "brisvale-harness").c_str(), 0700);
      test_support::write_file(temp.path() / "brisvale-harness" / "credential-store", *c.marker);
    }
    const auto chosen = secret::file_store(env, c.dev_build, temp.path());
    EXPECT_EQ(chosen.has_value(), c.chosen);
    if (chosen) {
      // The items go beside the marker, in the same folder.
      EXPECT_EQ(*chosen, temp.path() / "brisvale-harness" / "credentials.json");
    }
  }
}

TEST(file_store_choice, a_marker_that_may_not_be_ours_is_ignored) {
  TempDir temp("bv-choice");
  const fs::path harness = temp.path() / "brisvale-harness";
  fs::create_directory(harness);
  test_support::write_file(harness / "credential-store", "file");
  // Left empty, so only the marker can choose the file store here.
  const core::env::FakeEnv env;
  ::chmod(harness.c_str(), 0777);  // anyone could have put it there
  EXPECT_EQ(secret::file_store(env, true, temp.path()), std::nullopt);
  ::chmod(harness.c_str(), 0700);
  // Nothing but the mode has changed since the refusal above, so the mode was its cause.
  EXPECT_TRUE(secret::file_store(env, true, temp.path()).has_value());
  fs::rename(harness / "credential-store", harness / "real-marker");
  // The link leads to a valid marker in the same private folder, so the refusal below is due to
  // the link itself.
  fs::create_symlink(harness / "real-marker", harness / "credential-store");
  EXPECT_EQ(secret::file_store(env, true, temp.path()), std::nullopt);
}

TEST(delete_if_exists, an_absent_item_is_deleted_already) {
  // An empty `expected` stands for success. `failure`, if set, is what the store answers to its
  // next call.
  struct Case {
    std::string name;
    bool present;
    std::optional<Error> failure;
    Status expected;
  };
  const Error locked{Error::Kind::unavailable, "Couldn't access platform secure storage: locked"};
  // A real failure whose wording happens to say "not found" is still a failure.
  const Error bus{Error::Kind::unavailable,
                  "Couldn't access platform secure storage: The name is not found on the bus"};
  const Error file_gone{Error::Kind::not_found, "no entry"};
  // The kind of the error decides, not its text: not_found counts as deleted, while unavailable
  // comes back with its text unchanged.
  const Case cases[] = {
      {"present", true, std::nullopt, {}},
      {"absent", false, std::nullopt, {}},
      {"absent in a file store", false, file_gone, {}},
      {"locked", true, locked, std::unexpected(locked.text)},
      {"failure that reads like absence", true, bus, std::unexpected(bus.text)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeStore store;
    if (c.present) store.put("svc", "item", "v");
    if (c.failure) store.fail_next(*c.failure);
    EXPECT_EQ(auth::token::storage::delete_if_exists(store, "svc", "item"), c.expected);
    // The item is still there only if it was present and the deletion failed. For "locked" that is
    // true and true, so it stays; for "absent in a file store" the first part is false, so there
    // is nothing to find.
    EXPECT_EQ(store.peek("svc", "item").has_value(), c.present && c.failure.has_value());
  }
}

TEST(item_layer, goes_to_the_override_when_one_is_set) {
  auto store = std::make_shared<FakeStore>();
  secret::set_store_override(store);
  ASSERT_TRUE(secret::set("svc", "a", "1").has_value());
  EXPECT_EQ(secret::get("svc", "a"), "1");
  EXPECT_EQ(secret::get("svc", "b"),
            std::unexpected(std::string("No matching entry found in secure storage")));
  EXPECT_TRUE(auth::token::storage::delete_password_if_exists("svc", "a").has_value());
  EXPECT_TRUE(auth::token::storage::delete_password_if_exists("svc", "a").has_value());
  // The second deletion succeeds although the item has gone, and it still reaches the store.
  EXPECT_EQ(store->count("remove"), 2U);
  // Takes the override away again, since it holds for the whole process and later tests would go
  // to this fake store.
  secret::set_store_override(nullptr);
}

// In a child, so that the process's environment and its once-only announcement
// are its own: the development file store, chosen by the variable, end to end.
TEST(item_layer, the_development_file_store_is_announced_once) {
  if (!speaker::microphone::types::dev_build()) GTEST_SKIP() << "not a development build";
  // In this style the child starts the test program afresh instead of carrying on from a fork, so
  // nothing in it has announced the store yet.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // Answers 0 when every step went as it should, else the number of the first
  // that did not; the folder goes before the child exits.
  const auto steps = [](const fs::path& temp_dir) -> int {
    ::setenv("TMPDIR", temp_dir.c_str(), 1);
    ::setenv(std::string(secret::switch_variable).c_str(), "file", 1);
    // Taken before the first item call, so the announcement is sure to lie after it.
    const std::size_t mark = log_test::mark();
    const fs::path file = temp_dir / "brisvale-harness" / "credentials.json";
    if (secret::file_store() != file) return 2;
    if (!secret::set("svc", "a", "1").has_value()) return 3;
    if (!secret::set("svc", "b", "2").has_value()) return 4;
    if (secret::get("svc", "a") != "1") return 5;
    // The file store has its own text for an absent item, and the deletion in the next step must
    // still take it as done.
    if (secret::get("svc", "zz") != std::unexpected(std::string("no entry"))) return 6;
    if (!auth::token::storage::delete_password_if_exists("svc", "zz").has_value()) return 7;
    if (test_support::read_file(file) != "{\"svc\\u0001a\":\"1\",\"svc\\u0001b\":\"2\"}") return 8;
    struct stat st {};
    // The mask keeps the permission bits only, as st_mode also holds the file type. Folder and
    // file must both be closed to everyone but the owner.
    if (::stat(file.parent_path().c_str(), &st) != 0 || (st.st_mode & 0777) != 0700) return 9;
    if (::stat(file.c_str(), &st) != 0 || (st.st_mode & 0777) != 0600) return 10;
    // The whole list is compared, so a second announcement after the several item calls above
    // would fail as well.
    if (log_test::messages_since(mark, "[credentials]") !=
        std::vector<std::string>{"[credentials] store=file (dev)"}) {
      return 11;
    }
    // The token store goes the same way.
    auth::token::Tokens tokens;
    tokens.email = "ann@example.com";
    if (!auth::token::storage::save(tokens).has_value()) return 12;
    const auto items = secret::read(file);
    // The record must sit in the same file, under the token store's own service name, which shows
    // that save() went through the same choice of store.
    if (items.count(auth::token::storage::service_name() + "\x01" + "google_oauth_tokens") != 1) {
      return 13;
    }
    return 0;
  };
  const auto child = [&steps] {
    int code = 0;
    {
      TempDir temp("bv-file-mode");
      code = steps(temp.path());
    }
    // std::exit does not destroy local objects, so the folder lives in the inner block and is
    // removed before this line.
    std::exit(code);
  };
  // Any other exit code is the number of the failed step. The empty pattern accepts whatever the
  // child prints.
  EXPECT_EXIT(child(), ::testing::ExitedWithCode(0), "");
}

}  // namespace
