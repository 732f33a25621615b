// The token store over an in-memory fake store, with a manual clock for the
// cache and a back-end address chosen per test.
#include <gtest/gtest.h>

#include <map>
#include <source_location>
#include <string>
#include <utility>
#include <vector>

#include "auth/support/log_capture.h"
#include "auth/token/refresh_session.h"
#include "auth/token/storage.h"
#include "support/fake_store.h"

namespace {

using auth::token::Tokens;
using platform::secrets::Error;
using platform::secrets::fake::FailMode;
using platform::secrets::fake::FakeStore;
namespace storage = auth::token::storage;

// The address the fixture starts with. service_a has to be recomputed if it changes, because the
// tests look items up under that literal name.
constexpr std::string_view url_a = "https://a.example";
// service_name_for(url_a), from `printf %s https://a.example | sha256sum`.
constexpr std::string_view service_a = "io.brisvale.brisvale.38612c96";
constexpr std::string_view base = "io.brisvale.brisvale";

// A record as a caller would hand it to save: it belongs to user `u-1` and has no schema version
// or origin stamp yet.
Tokens record(std::string email = "ann@example.com") {
  Tokens t;
  t.access_token = "ya29.g";
  t.expires_at = 1'767'229'200;
  t.email = std::move(email);
  t.name = "Ann";
  t.user_id = "u-1";
  t.backend_access_token = "at";
  t.backend_access_expires_at = 1'767'229'200;
  t.backend_refresh_token = "rt";
  return t;
}

// Gives the form in which save stores a record: the same fields plus layout version 2 and the back
// end's address. It works on its own copy, so the argument is not changed.
Tokens stamped(Tokens t, std::string_view origin = url_a) {
  t.schema_version = 2;
  t.backend_origin = std::string(origin);
  return t;
}

using Items = std::map<std::pair<std::string, std::string>, std::string>;

// Wires a store to a clock, a fake item store and an address that a test can change while it runs.
// store_ has to stay the last member: members are initialised in the order they are declared, and
// its constructor uses the three above it. The reverse order of destruction also keeps the clock
// and the address alive as long as the store that refers to them.
class TokenStoreTest : public ::testing::Test {
 protected:
  // The address is given as a callback that reads url_, so assigning url_ later moves the same
  // store to another back end.
  TokenStoreTest()
      : store_(storage::TokenStore::Options{
            .clock = &clock_, .items = items_, .backend_url = [this] { return url_; }}) {}

  // Plants an item directly in the current fake, behind the token store's back, so a cached record
  // is not updated by it.
  void put(std::string_view service, std::string_view item, std::string value) {
    items_->put(std::string(service), std::string(item), std::move(value));
  }
  // Tells cache hits from real reads. Tests compare the count before and after a load instead of
  // expecting a fixed number, since one load may look up several items.
  std::size_t reads() const { return items_->count("get"); }

  core::clock::ManualClock clock_;
  std::shared_ptr<FakeStore> items_ = std::make_shared<FakeStore>();
  std::string url_{url_a};
  storage::TokenStore store_;
};

TEST(service_name, derived_from_the_back_ends_address) {
  // The suffix is the first eight hex digits of the address's SHA-256: the digest of `abc` begins
  // with ba7816bf. With no address there is no suffix and no dot either.
  EXPECT_EQ(storage::service_name_for("abc"), "io.brisvale.brisvale.ba7816bf");
  EXPECT_EQ(storage::service_name_for(url_a), service_a);
  EXPECT_EQ(storage::service_name_for(""), base);
}

TEST_F(TokenStoreTest, a_saved_record_comes_back_stamped_whatever_the_caller_passed) {
  Tokens mine = record();
  // Both stamps are wrong on purpose: save must replace 7 with 2 and the other origin with the
  // current address in what it stores, while the caller's own object stays as it was.
  mine.schema_version = 7;
  mine.backend_origin = "https://other.example";
  const Tokens before = mine;
  ASSERT_TRUE(store_.save(mine).has_value());
  EXPECT_EQ(mine, before);
  EXPECT_EQ(items_->peek(service_a, "google_oauth_tokens"),
            auth::token::to_json(stamped(record())));
  EXPECT_EQ(store_.load(), stamped(record()));
  // The load before this may come from the cache and the one after it must come from the store;
  // both have to show the stamped form.
  store_.invalidate_cache();
  EXPECT_EQ(store_.load(), stamped(record()));
}

TEST_F(TokenStoreTest, loads_within_a_second_share_one_read) {
  put(service_a, "google_oauth_tokens", auth::token::to_json(stamped(record())));
  ASSERT_TRUE(store_.load().has_value());
  const std::size_t first = reads();
  clock_.advance(std::chrono::milliseconds(100));
  ASSERT_TRUE(store_.load().has_value());
  // The entry is now 100 + 899 = 999 ms old and still valid. One more millisecond makes it 1000
  // and ends it, although it was used twice in between: a hit does not extend its life.
  clock_.advance(std::chrono::milliseconds(899));
  ASSERT_TRUE(store_.load().has_value());
  EXPECT_EQ(reads(), first);
  // A full second after the fill, the store is read again.
  clock_.advance(std::chrono::milliseconds(1));
  ASSERT_TRUE(store_.load().has_value());
  EXPECT_GT(reads(), first);
  const std::size_t second = reads();
  // Counted from the second fill, 1200 ms is again past the limit of one second.
  clock_.advance(std::chrono::milliseconds(1200));
  ASSERT_TRUE(store_.load().has_value());
  EXPECT_GT(reads(), second);
}

TEST_F(TokenStoreTest, a_failed_load_leaves_nothing_cached) {
  EXPECT_EQ(store_.load(), std::unexpected(std::string("Not logged in")));
  // The clock has not moved and the cache is not dropped, so the next load can succeed only if the
  // failure before it was not remembered.
  put(service_a, "google_oauth_tokens", auth::token::to_json(stamped(record())));
  EXPECT_EQ(store_.load(), stamped(record()));

  // A failed save empties the cache too: the next load reads the store.
  items_->fail_operation("set", Error{Error::Kind::failure, "Platform secure storage failure: x"});
  // The store's error text reaches the caller unchanged, and the record saved earlier stays in
  // place: the load below returns the old address, not the new one.
  EXPECT_EQ(store_.save(record("new@example.com")),
            std::unexpected(std::string("Platform secure storage failure: x")));
  // No time passes in this test, so a cache entry that had survived the failed save would answer
  // without a read.
  const std::size_t before = reads();
  EXPECT_EQ(store_.load(), stamped(record()));
  EXPECT_GT(reads(), before);
}

// Runs load once per case and checks both its result and every item left behind. A valid single
// item wins, and the bare base name is then not touched. If the single item is missing or corrupt,
// a complete split form is assembled and rewritten as one item. If neither is there, a readable
// record under the base name is deleted and reported. Records refused for their stamp, and items
// that cannot be read, stay where they are.
TEST_F(TokenStoreTest, what_load_makes_of_the_stored_items) {
  const std::string single = auth::token::to_json(stamped(record()));
  const std::string google =
      R"({"access_token":"ya29.g","refresh_token":"","expires_at":1767229200})";
  const std::string profile =
      R"({"google_id":"","email":"ann@example.com","name":"Ann","avatar_url":"",)"
      R"("schema_version":2,"backend_origin":"https://a.example"})";
  // Has version 1 and no origin at all. The expected error names the version, so the version is
  // checked before the origin.
  const std::string old_profile =
      R"({"google_id":"","email":"ann@example.com","name":"Ann","avatar_url":"","schema_version":1})";
  const std::string backend =
      R"({"backend_access_token":"at","backend_refresh_token":"rt","backend_access_expires_at":1767229200})";
  // The record the split form above assembles (no user id: no item carries it).
  Tokens split = stamped(record());
  split.user_id.reset();
  const std::string single_of_split = auth::token::to_json(split);

  // One starting state of the item store, with what load must return and leave. Items are keyed by
  // service name and item name.
  struct Case {
    std::string name;
    Items stored;
    Result<Tokens> result;
    Items left;  // the items afterwards
  };
  const std::string sa(service_a);
  const std::string sb(base);
  Tokens schema_one = stamped(record());
  schema_one.schema_version = 1;
  Tokens no_stamp = record();
  // The version has to be right here, or the version error would come first and hide the missing
  // origin.
  no_stamp.schema_version = 2;
  const Case cases[] = {
      {"nothing", {}, std::unexpected(std::string("Not logged in")), {}},
      {"the single item",
       {{{sa, "google_oauth_tokens"}, single}},
       stamped(record()),
       {{{sa, "google_oauth_tokens"}, single}}},
      {"another layout version",
       {{{sa, "google_oauth_tokens"}, auth::token::to_json(schema_one)}},
       std::unexpected(std::string("[ORIGIN_MISMATCH] token schema version 1 != 2")),
       {{{sa, "google_oauth_tokens"}, auth::token::to_json(schema_one)}}},
      {"no back-end stamp",
       {{{sa, "google_oauth_tokens"}, auth::token::to_json(no_stamp)}},
       std::unexpected(std::string("[ORIGIN_MISMATCH] token has no backend_origin stamp")),
       {{{sa, "google_oauth_tokens"}, auth::token::to_json(no_stamp)}}},
      {"another back end",
       {{{sa, "google_oauth_tokens"},
         auth::token::to_json(stamped(record(), "https://b.example"))}},
       std::unexpected(std::string("[ORIGIN_MISMATCH] token backend_origin 'https://b.example' != "
                                   "current 'https://a.example'")),
       {{{sa, "google_oauth_tokens"},
         auth::token::to_json(stamped(record(), "https://b.example"))}}},
      {"a corrupt single item",
       {{{sa, "google_oauth_tokens"}, "{\"email\":"}},
       std::unexpected(std::string("Not logged in")),
       {{{sa, "google_oauth_tokens"}, "{\"email\":"}}},
      {"the split form",
       {{{sa, "google_oauth_tokens_google"}, google},
        {{sa, "google_oauth_tokens_profile"}, profile},
        {{sa, "google_oauth_tokens_backend"}, backend}},
       split,
       {{{sa, "google_oauth_tokens"}, single_of_split}}},
      {"the split form beside a corrupt single item",
       {{{sa, "google_oauth_tokens"}, "[]"},
        {{sa, "google_oauth_tokens_google"}, google},
        {{sa, "google_oauth_tokens_profile"}, profile},
        {{sa, "google_oauth_tokens_backend"}, backend}},
       split,
       {{{sa, "google_oauth_tokens"}, single_of_split}}},
      {"part of the split form",
       {{{sa, "google_oauth_tokens_google"}, google},
        {{sa, "google_oauth_tokens_profile"}, profile}},
       std::unexpected(std::string("Not logged in")),
       {{{sa, "google_oauth_tokens_google"}, google},
        {{sa, "google_oauth_tokens_profile"}, profile}}},
      {"a split form of an older layout",
       {{{sa, "google_oauth_tokens_google"}, google},
        {{sa, "google_oauth_tokens_profile"}, old_profile},
        {{sa, "google_oauth_tokens_backend"}, backend}},
       std::unexpected(std::string("[ORIGIN_MISMATCH] token schema version 1 != 2")),
       {{{sa, "google_oauth_tokens_google"}, google},
        {{sa, "google_oauth_tokens_profile"}, old_profile},
        {{sa, "google_oauth_tokens_backend"}, backend}}},
      {"a record under the bare base name",
       {{{sb, "google_oauth_tokens"}, auth::token::to_json(record())},
        {{sb, "google_oauth_tokens_dek"}, "k"}},
       std::unexpected(std::string(storage::legacy_cleared_text)),
       {{{sb, "google_oauth_tokens_dek"}, "k"}}},
      {"a split form under the bare base name",
       {{{sb, "google_oauth_tokens_google"}, google},
        {{sb, "google_oauth_tokens_profile"}, old_profile},
        {{sb, "google_oauth_tokens_backend"}, backend}},
       std::unexpected(std::string(storage::legacy_cleared_text)),
       {}},
      {"something unreadable under the bare base name",
       {{{sb, "google_oauth_tokens"}, "x"}},
       std::unexpected(std::string("Not logged in")),
       {{{sb, "google_oauth_tokens"}, "x"}}},
      {"records under both names",
       {{{sa, "google_oauth_tokens"}, single}, {{sb, "google_oauth_tokens"}, single}},
       stamped(record()),
       {{{sa, "google_oauth_tokens"}, single}, {{sb, "google_oauth_tokens"}, single}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The fixture's store_ still refers to the first fake, so each case gets a new fake and its
    // own token store, which also starts with an empty cache. Assigning items_ makes put write to
    // the new fake.
    items_ = std::make_shared<FakeStore>();
    storage::TokenStore store(storage::TokenStore::Options{
        .clock = &clock_, .items = items_, .backend_url = [] { return std::string(url_a); }});
    for (const auto& [address, value] : c.stored) put(address.first, address.second, value);
    EXPECT_EQ(store.load(), c.result);
    // Compares the complete contents, so an item wrongly deleted, added or rewritten fails the
    // case as well.
    EXPECT_EQ(items_->items(), c.left);
  }
  // The cases compare against the constant itself, so its wording is pinned here. The three
  // escaped bytes are an em dash in UTF-8.
  EXPECT_EQ(storage::legacy_cleared_text,
            "[ORIGIN_MISMATCH] legacy tokens cleared \xE2\x80\x94 please sign in again");
}

TEST_F(TokenStoreTest, the_bare_base_name_is_cleared_once) {
  put(base, "google_oauth_tokens", auth::token::to_json(record()));
  EXPECT_EQ(store_.load(), std::unexpected(std::string(storage::legacy_cleared_text)));
  // The first load deleted the record, so the caller learns of the clean-up once and after that is
  // simply not logged in.
  EXPECT_EQ(store_.load(), std::unexpected(std::string("Not logged in")));
}

TEST_F(TokenStoreTest, each_back_end_has_its_own_record) {
  ASSERT_TRUE(store_.save(record()).has_value());
  url_ = "https://b.example";
  // The cache may still hold the record of the first address; dropping it makes load look under
  // the new name.
  store_.invalidate_cache();
  EXPECT_EQ(store_.service_name(), storage::service_name_for("https://b.example"));
  EXPECT_EQ(store_.load(), std::unexpected(std::string("Not logged in")));
  // Going back finds the first record intact: looking under another back end's name neither
  // removed nor changed it.
  url_ = std::string(url_a);
  store_.invalidate_cache();
  EXPECT_EQ(store_.load(), stamped(record()));
}

// Without an address the current name and the bare base name are the same. load must therefore
// accept the stamped record it finds there and not delete it as a leftover.
TEST_F(TokenStoreTest, an_empty_address_keeps_its_record_under_the_base_name) {
  url_ = "";
  ASSERT_TRUE(store_.save(record()).has_value());
  store_.invalidate_cache();
  EXPECT_EQ(store_.load(), stamped(record(), ""));
  EXPECT_EQ(items_->peek(base, "google_oauth_tokens"), auth::token::to_json(stamped(record(), "")));
}

TEST_F(TokenStoreTest, clear_removes_every_item_under_both_names) {
  const char* const all[] = {"google_oauth_tokens", "google_oauth_tokens_google",
                             "google_oauth_tokens_profile", "google_oauth_tokens_backend",
                             "google_oauth_tokens_dek"};
  // The values are not valid JSON, so clear has to delete by name, without reading what an item
  // holds.
  for (const char* item : all) {
    put(service_a, item, "x");
    put(base, item, "x");
  }
  // An item under any other suffix belongs to a different back end and must survive.
  put("io.brisvale.brisvale.ffffffff", "google_oauth_tokens", "another back end's");
  ASSERT_TRUE(store_.clear().has_value());
  const Items left = {
      {{"io.brisvale.brisvale.ffffffff", "google_oauth_tokens"}, "another back end's"}};
  EXPECT_EQ(items_->items(), left);
  // Nothing stored is fine too.
  EXPECT_TRUE(store_.clear().has_value());
  EXPECT_EQ(store_.load(), std::unexpected(std::string("Not logged in")));
}

// clear removes the record first and gives up if that fails, so the database key is not lost while
// the record is still there. Once the record is gone, clear reports success even if a later
// deletion fails.
TEST_F(TokenStoreTest, clear_fails_only_when_the_record_itself_cannot_go) {
  ASSERT_TRUE(store_.save(record()).has_value());
  put(service_a, "google_oauth_tokens_dek", "k");
  const Error locked{Error::Kind::unavailable, "Couldn't access platform secure storage: locked"};
  items_->fail_operation("remove", locked);
  EXPECT_EQ(store_.clear(), std::unexpected(locked.text));
  EXPECT_TRUE(items_->peek(service_a, "google_oauth_tokens").has_value());
  EXPECT_TRUE(items_->peek(service_a, "google_oauth_tokens_dek").has_value());
  // The cache is empty after the failure: the load reads the store.
  const std::size_t before = reads();
  EXPECT_TRUE(store_.load().has_value());
  EXPECT_GT(reads(), before);

  // A later deletion that fails is not reported, and the chain it belongs to stops.
  put(service_a, "google_oauth_tokens_google", "g");
  put(service_a, "google_oauth_tokens_profile", "p");
  // Counted right before clear, so the first call after it removes `google_oauth_tokens` and the
  // second, calls + 2, removes `google_oauth_tokens_google`. That one fails, so the profile item
  // is never tried, while the database key is deleted separately and still goes.
  const std::size_t calls = items_->call_count();
  items_->fail_call(calls + 2, locked);  // the first split item
  EXPECT_TRUE(store_.clear().has_value());
  EXPECT_FALSE(items_->peek(service_a, "google_oauth_tokens").has_value());
  EXPECT_TRUE(items_->peek(service_a, "google_oauth_tokens_google").has_value());
  EXPECT_TRUE(items_->peek(service_a, "google_oauth_tokens_profile").has_value());
  EXPECT_FALSE(items_->peek(service_a, "google_oauth_tokens_dek").has_value());
}

TEST_F(TokenStoreTest, the_database_key_belongs_to_one_user) {
  ASSERT_TRUE(store_.save_db_key("u-1", "key-of-u1").has_value());
  EXPECT_EQ(items_->peek(service_a, "google_oauth_tokens_dek"),
            R"({"user_id":"u-1","dek":"key-of-u1"})");
  // A stored text, the user asking for the key, and the key that must come back, or none.
  struct Case {
    std::string stored;  // empty: nothing
    std::string user;
    std::optional<std::string> key;
  };
  // Field order and extra fields do not matter, but the user must match and the text must parse.
  // With `user_id` given twice, a reader that took the last value would see `u-2` and hand out
  // `k`; the duplicate has to be refused instead.
  const Case cases[] = {
      {R"({"user_id":"u-1","dek":"key-of-u1"})", "u-1", "key-of-u1"},
      {R"({"dek":"k","user_id":"u-1","note":1})", "u-1", "k"},
      {R"({"user_id":"u-1","dek":"key-of-u1"})", "u-2", std::nullopt},
      {R"({"user_id":"u-1","dek":""})", "u-1", std::nullopt},
      {"key-of-someone", "u-1", std::nullopt},
      {R"({"user_id":"u-1","user_id":"u-2","dek":"k"})", "u-2", std::nullopt},
      {"", "u-1", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stored + " for " + c.user);
    items_ = std::make_shared<FakeStore>();
    storage::TokenStore store(storage::TokenStore::Options{
        .clock = &clock_, .items = items_, .backend_url = [] { return std::string(url_a); }});
    if (!c.stored.empty()) put(service_a, "google_oauth_tokens_dek", c.stored);
    EXPECT_EQ(store.load_db_key(c.user), c.key);
  }
  // A store that cannot be read has no key.
  auto failing = std::make_shared<FakeStore>();
  // The stored item is valid and belongs to `u-1`, so the missing key below can only come from the
  // failed read, which is reported as no key and not as an error.
  failing->put(std::string(service_a), "google_oauth_tokens_dek",
               R"({"user_id":"u-1","dek":"key-of-u1"})");
  failing->fail_next(Error{Error::Kind::unavailable, "Couldn't access platform secure storage: x"});
  storage::TokenStore unreadable(storage::TokenStore::Options{
      .clock = &clock_, .items = failing, .backend_url = [] { return std::string(url_a); }});
  EXPECT_EQ(unreadable.load_db_key("u-1"), std::nullopt);
}

// A write made for one session lands only while that session is the stored one:
// the generation it began under and the stored record's user are both unchanged.
TEST_F(TokenStoreTest, writes_for_a_session_land_only_in_that_session) {
  namespace session = auth::token::refresh::session;
  // The defaults describe the plain case: a record is stored and the generation has not moved.
  // failure is the error expected from update_for.
  struct Case {
    std::string name;
    bool stored = true;               // a record of "u-1" is stored
    bool raised = false;              // the generation was raised after the stamp
    std::optional<std::string> user;  // the stamp's user
    std::string failure;              // empty: the write lands
  };
  // A match in one respect is not enough. The same user after a new sign-in is refused because the
  // generation moved, and another user under the same generation is refused because of the id. A
  // stamp without a user matches no one.
  const Case cases[] = {
      {"same session", true, false, "u-1", ""},
      {"signed out since", false, false, "u-1", "Not logged in"},
      {"signed out and in again", true, true, "u-1", "session changed"},
      {"another account's record", true, false, "u-2", "session changed"},
      {"another account signed in since", true, true, "u-2", "session changed"},
      {"a stamp without a user", true, false, std::nullopt, "session changed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    items_ = std::make_shared<FakeStore>();
    storage::TokenStore store(storage::TokenStore::Options{
        .clock = &clock_, .items = items_, .backend_url = [] { return std::string(url_a); }});
    if (c.stored) {
      ASSERT_TRUE(store.save(record()).has_value());
    }
    // The stamp has to be taken before the generation is raised, as a slow operation would have
    // taken it at its start. The generation is not part of the store and carries over between
    // cases, so its current value is read here and not assumed.
    const storage::SessionStamp stamp{session::session_generation(), c.user};
    if (c.raised) (void)session::raise_session_generation();
    // Taken after the save, so the comparison further down expects the stored record to be still
    // there, unchanged.
    const Items before = items_->items();

    Result<Tokens> updated =
        store.update_for(stamp, [](Tokens& t) { t.backend_access_token = "late"; });
    // Both writes are attempted before either is checked, so one comparison of the items covers
    // the two refusals. The key is saved for the stamp's own user; no id is passed separately.
    const Status keyed = store.save_db_key_for(stamp, "late-key");
    if (c.failure.empty()) {
      ASSERT_TRUE(updated.has_value()) << updated.error();
      EXPECT_EQ(updated->backend_access_token, "late");
      ASSERT_TRUE(keyed.has_value()) << keyed.error();
      EXPECT_EQ(store.load_db_key("u-1"), "late-key");
      continue;
    }
    ASSERT_FALSE(updated.has_value());
    EXPECT_EQ(updated.error(), c.failure);
    ASSERT_FALSE(keyed.has_value());
    // Differs from update_for when nothing is stored: update_for answers `Not logged in`, while
    // saving the key gives `session changed` in every refused case.
    EXPECT_EQ(keyed.error(), "session changed");
    EXPECT_EQ(items_->items(), before);
    // Makes the load below read the stored record, so a change left only in memory could not pass
    // or fail the check by accident.
    store.invalidate_cache();
    if (c.stored) {
      EXPECT_EQ(store.load(), stamped(record()));
    }
  }
}

TEST_F(TokenStoreTest, each_load_logs_its_timing) {
  put(service_a, "google_oauth_tokens", auth::token::to_json(stamped(record())));
  // Limits the check to messages logged from here on, leaving out those of earlier tests.
  const std::size_t mark = log_test::mark();
  // Passed to all three calls, so each one logs this line as its caller and not the line it stands
  // on.
  const std::source_location here = std::source_location::current();
  ASSERT_TRUE(store_.load(here).has_value());
  ASSERT_TRUE(store_.load(here).has_value());
  (void)store_.load_db_key("u-1", here);
  const std::string caller = std::string(here.file_name()) + ":" + std::to_string(here.line());
  // The first load fills the cache and the second is answered from it, so its message has no
  // duration or outcome. All times are 0 because the manual clock is never advanced, and no key
  // was stored, hence found=false.
  const std::vector<std::string> expected = {
      "[KeychainTiming] load tokens caller=" + caller +
          " cache=miss wait_ms=0 duration_ms=0 ok=true",
      "[KeychainTiming] load tokens caller=" + caller + " cache=hit wait_ms=0",
      "[KeychainTiming] load_db_key caller=" + caller +
          " wait_ms=0 read_ms=0 duration_ms=0 found=false",
  };
  EXPECT_EQ(log_test::messages_since(mark, "[KeychainTiming]"), expected);
}

}  // namespace
