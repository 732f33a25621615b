// The token store on a real Secret Service: a private GNOME Keyring on a private
// session bus, started by the test program (keyring_session.h). secret-tool reads
// what the store saved and plants what older versions left behind; the service
// name is computed by sha256sum, not by our code.
#include <gtest/gtest.h>

#include <string>

#include "auth/token/storage.h"
#include "platform/secrets/keyring_session.h"
#include "platform/secrets/secrets.h"
#include "support/files.h"

namespace {

using auth::token::Tokens;
using test_support::command_output;
namespace storage = auth::token::storage;

constexpr std::string_view backend_url = "https://api.brisvale.app";

// Computes the expected name in the shell. printf %s adds no newline, so the hash covers the
// address alone; cut keeps the first eight hex digits, and tr drops the newline that would
// otherwise end up in the name.
std::string service() {
  return "io.brisvale.brisvale." + command_output("printf %s '" + std::string(backend_url) +
                                                  "' | sha256sum | cut -c1-8 | "
                                                  "tr -d '\\n'");
}

// Returns the secret as secret-tool prints it. For an item that does not exist the result starts
// with `<exit status`, which the deletion checks below rely on. Names go into single quotes, so
// they must not contain one.
std::string lookup(std::string_view service_name, std::string_view account) {
  return command_output("secret-tool lookup service '" + std::string(service_name) + "' account '" +
                        std::string(account) + "'");
}

// Feeds the value from a file to standard input, where secret-tool reads the secret, so the JSON
// needs no shell quoting. The directory object has to live until the command has run. A failed
// ASSERT here returns only from this helper; the calling test is marked failed but carries on.
void plant(std::string_view service_name, std::string_view account, const std::string& value) {
  test_support::TempDir dir("bv-plant");
  test_support::write_file(dir.path() / "value", value);
  ASSERT_EQ(command_output("secret-tool store --label=planted service '" +
                           std::string(service_name) + "' account '" + std::string(account) +
                           "' < '" + (dir.path() / "value").string() + "'"),
            "");
}

class KeyringTokenStore : public ::testing::Test {
 protected:
  void SetUp() override {
    BV_REQUIRE_KEYRING();
    store_ = std::make_unique<storage::TokenStore>(
        storage::TokenStore::Options{.items = platform::secrets::secret_service(),
                                     .backend_url = [] { return std::string(backend_url); }});
    // The tests share one keyring, so whatever an earlier one saved has to go first.
    ASSERT_TRUE(store_->clear().has_value());
  }
  std::unique_ptr<storage::TokenStore> store_;
};

// Leaves schema_version and backend_origin unset, since save fills them in.
Tokens record() {
  Tokens t;
  t.email = "ann@example.com";
  t.name = "Ann";
  t.user_id = "u-1";
  t.backend_access_token = "at";
  t.backend_refresh_token = "rt";
  return t;
}

TEST_F(KeyringTokenStore, a_saved_record_is_one_item_that_secret_tool_reads) {
  ASSERT_EQ(store_->service_name(), service());
  ASSERT_TRUE(store_->save(record()).has_value());
  Tokens expected = record();
  expected.schema_version = 2;
  expected.backend_origin = std::string(backend_url);
  EXPECT_EQ(lookup(service(), "google_oauth_tokens"), auth::token::to_json(expected));
  // The check above uses to_json on both sides and would not notice a change in its output; this
  // one pins the stamp as literal text.
  EXPECT_NE(lookup(service(), "google_oauth_tokens").find(R"("schema_version":2)"),
            std::string::npos);
  // Without this the load could be answered from memory and prove nothing about the keyring.
  store_->invalidate_cache();
  EXPECT_EQ(store_->load(), expected);
}

TEST_F(KeyringTokenStore, a_split_record_stored_by_another_program_is_rewritten_as_one_item) {
  plant(service(), "google_oauth_tokens_google",
        R"({"access_token":"ya29.g","refresh_token":"1//r","expires_at":1767229200})");
  // The profile item carries the stamp for all three. Its version and address must match the
  // current ones, or load refuses the record.
  plant(service(), "google_oauth_tokens_profile",
        R"({"google_id":"g-1","email":"ann@example.com","name":"Ann","avatar_url":"",)"
        R"("data_version":3,"schema_version":2,"backend_origin":"https://api.brisvale.app"})");
  plant(service(), "google_oauth_tokens_backend",
        R"({"backend_access_token":"at","backend_refresh_token":"rt",)"
        R"("backend_access_expires_at":1767229200,"backend_refresh_expires_at":1769821200})");

  const Result<Tokens> loaded = store_->load();
  ASSERT_TRUE(loaded.has_value()) << loaded.error();
  EXPECT_EQ(loaded->access_token, "ya29.g");
  EXPECT_EQ(loaded->refresh_token, "1//r");
  EXPECT_EQ(loaded->google_id, "g-1");
  EXPECT_EQ(loaded->data_version, 3U);
  EXPECT_EQ(loaded->backend_refresh_expires_at, 1769821200);
  EXPECT_EQ(loaded->user_id, std::nullopt);

  // load itself does the conversion: it writes the single item and removes the three split ones.
  EXPECT_EQ(lookup(service(), "google_oauth_tokens"), auth::token::to_json(*loaded));
  for (const char* split : {"google_oauth_tokens_google", "google_oauth_tokens_profile",
                            "google_oauth_tokens_backend"}) {
    SCOPED_TRACE(split);
    EXPECT_TRUE(lookup(service(), split).starts_with("<exit status"));
  }
  // This load reads the rewritten item, so equality shows that the conversion lost nothing.
  store_->invalidate_cache();
  EXPECT_EQ(store_->load(), loaded);
}

TEST_F(KeyringTokenStore, a_record_under_the_bare_base_name_is_deleted) {
  plant("io.brisvale.brisvale", "google_oauth_tokens", auth::token::to_json(record()));
  EXPECT_EQ(store_->load(), std::unexpected(std::string(storage::legacy_cleared_text)));
  EXPECT_TRUE(lookup("io.brisvale.brisvale", "google_oauth_tokens").starts_with("<exit status"));
  EXPECT_EQ(store_->load(), std::unexpected(std::string("Not logged in")));
}

TEST_F(KeyringTokenStore, clear_leaves_no_item_behind) {
  ASSERT_TRUE(store_->save(record()).has_value());
  ASSERT_TRUE(store_->save_db_key("u-1", "key").has_value());
  EXPECT_EQ(store_->load_db_key("u-1"), "key");
  // The key is stored together with its user's id, which load_db_key compares with the user asked
  // for.
  EXPECT_EQ(lookup(service(), "google_oauth_tokens_dek"), R"({"user_id":"u-1","dek":"key"})");
  ASSERT_TRUE(store_->clear().has_value());
  EXPECT_TRUE(lookup(service(), "google_oauth_tokens").starts_with("<exit status"));
  EXPECT_TRUE(lookup(service(), "google_oauth_tokens_dek").starts_with("<exit status"));
  EXPECT_EQ(store_->load(), std::unexpected(std::string("Not logged in")));
  EXPECT_EQ(store_->load_db_key("u-1"), std::nullopt);
}

}  // namespace
