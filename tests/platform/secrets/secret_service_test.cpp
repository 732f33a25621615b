// The Secret Service back end against a real GNOME Keyring on a private session
// bus (keyring_session.h), with secret-tool as the other program that reads and
// writes the same items.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "keyring_session.h"
#include "platform/secrets/secrets.h"
#include "support/files.h"

namespace {

using platform::secrets::Error;
using test_support::command_output;

constexpr std::string_view not_found_text = "No matching entry found in secure storage";
constexpr std::string_view unavailable_prefix = "Couldn't access platform secure storage: ";

TEST(secret_service, items_by_service_and_account) {
  BV_REQUIRE_KEYRING();
  auto store = platform::secrets::secret_service();
  EXPECT_EQ(store->get("bv.items", "a"),
            std::unexpected(Error{Error::Kind::not_found, std::string(not_found_text)}));
  EXPECT_EQ(store->remove("bv.items", "a"),
            std::unexpected(Error{Error::Kind::not_found, std::string(not_found_text)}));
  ASSERT_TRUE(store->set("bv.items", "a", "one").has_value());
  ASSERT_TRUE(store->set("bv.items", "b", "two").has_value());
  ASSERT_TRUE(store->set("bv.other", "a", "three").has_value());
  ASSERT_TRUE(store->set("bv.items", "a", "uno \xE2\x9C\x93").has_value());
  EXPECT_EQ(store->get("bv.items", "a"), "uno \xE2\x9C\x93");
  EXPECT_EQ(store->get("bv.items", "b"), "two");
  EXPECT_EQ(store->get("bv.other", "a"), "three");
  ASSERT_TRUE(store->remove("bv.items", "a").has_value());
  EXPECT_EQ(store->get("bv.items", "a").error().kind, Error::Kind::not_found);
  EXPECT_EQ(store->get("bv.items", "b"), "two");
}

TEST(secret_service, secret_tool_sees_our_items_and_we_see_its_items) {
  BV_REQUIRE_KEYRING();
  auto store = platform::secrets::secret_service();
  ASSERT_TRUE(store->set("bv.peer", "ours", R"({"k":"v"})").has_value());
  EXPECT_EQ(command_output("secret-tool lookup service bv.peer account ours"), R"({"k":"v"})");

  EXPECT_EQ(command_output("printf 'from-tool' | secret-tool store --label=x service bv.peer "
                           "account theirs"),
            "");
  EXPECT_EQ(store->get("bv.peer", "theirs"), "from-tool");
  // Setting an item another program made replaces its value; one item remains.
  ASSERT_TRUE(store->set("bv.peer", "theirs", "changed").has_value());
  EXPECT_EQ(command_output("secret-tool lookup service bv.peer account theirs"), "changed");
  const std::string listed =
      command_output("secret-tool search --all service bv.peer account theirs 2>&1");
  std::size_t items = 0;
  for (std::size_t at = listed.find("secret = "); at != std::string::npos;
       at = listed.find("secret = ", at + 1)) {
    ++items;
  }
  EXPECT_EQ(items, 1U) << listed;
  ASSERT_TRUE(store->remove("bv.peer", "theirs").has_value());
  // Nothing printed, and a failing exit status.
  EXPECT_TRUE(command_output("secret-tool lookup service bv.peer account theirs")
                  .starts_with("<exit status"));
}

TEST(secret_service, bytes_that_are_not_utf8_are_refused) {
  BV_REQUIRE_KEYRING();
  ASSERT_EQ(command_output("printf '\\377\\376' | secret-tool store --label=x service bv.bytes "
                           "account raw"),
            "");
  EXPECT_EQ(platform::secrets::secret_service()->get("bv.bytes", "raw"),
            std::unexpected(Error{Error::Kind::not_text, "Password cannot be UTF-8 encoded"}));
}

// In a child with a keyring of its own: locking it must not raise a prompt (there
// is no one to answer one); every call says the store cannot be used.
TEST(secret_service, a_locked_collection_is_unavailable_without_a_prompt) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  BV_REQUIRE_KEYRING();
  const auto child = [] {
    auto store = platform::secrets::secret_service();
    if (!store->set("bv.locked", "a", "1").has_value()) std::exit(2);
    // Locking asks no one (secret-tool's own lock would wait on a prompter).
    if (command_output("gdbus call --session --dest org.freedesktop.secrets --object-path "
                       "/org/freedesktop/secrets --method org.freedesktop.Secret.Service.Lock "
                       "\"['/org/freedesktop/secrets/collection/login']\"")
            .find("<exit status") != std::string::npos) {
      std::exit(3);
    }
    const auto got = store->get("bv.locked", "a");
    if (got.has_value() || got.error().kind != Error::Kind::unavailable ||
        !got.error().text.starts_with(unavailable_prefix)) {
      std::exit(4);
    }
    const auto written = store->set("bv.locked", "new", "1");
    if (written.has_value() || written.error().kind != Error::Kind::unavailable ||
        !written.error().text.starts_with(unavailable_prefix)) {
      std::exit(5);
    }
    std::exit(0);
  };
  EXPECT_EXIT(child(), ::testing::ExitedWithCode(0), "");
}

// In a child whose session bus cannot be reached.
TEST(secret_service, no_session_bus_is_unavailable) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const auto child = [] {
    ::setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/bv-no-bus", 1);
    const auto got = platform::secrets::secret_service()->get("bv.none", "a");
    if (got.has_value() || got.error().kind != Error::Kind::unavailable ||
        !got.error().text.starts_with(unavailable_prefix)) {
      std::exit(2);
    }
    const auto written = platform::secrets::secret_service()->set("bv.none", "a", "1");
    std::exit(!written.has_value() && written.error().kind == Error::Kind::unavailable ? 0 : 3);
  };
  EXPECT_EXIT(child(), ::testing::ExitedWithCode(0), "");
}

}  // namespace
