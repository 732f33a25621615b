// The store listing: where its product id comes from and the link it opens,
// with the desktop's opener replaced by one that records what it was given.
#include "updates/store.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/desktop/opener.h"

namespace {

namespace opener = platform::desktop::opener;

TEST(store_listing, opens_the_product_page_of_the_configured_id) {
  struct Case {
    const char* name;
    std::optional<std::string> product_id;  // none: unset
    std::string answer;                     // empty: succeeds
    std::vector<std::string> opened;
  };
  // Four different inputs share this one text: a missing variable, an empty one, one with only
  // spaces and one that is not UTF-8.
  const std::string unset = "MS_STORE_PRODUCT_ID is not set (.env or build env)";
  // The id is trimmed first and percent-encoded after that. In "a&b c" the & becomes %26, so it
  // cannot start a second query parameter.
  const Case cases[] = {
      {"an id, trimmed", " 9NBLGGH4NNS1\n", "", {"ms-windows-store://pdp/?ProductId=9NBLGGH4NNS1"}},
      {"an id that would break the query is encoded",
       "a&b c",
       "",
       {"ms-windows-store://pdp/?ProductId=a%26b%20c"}},
      {"unset", std::nullopt, unset, {}},
      {"empty", "", unset, {}},
      {"only spaces", "   ", unset, {}},
      {"not UTF-8", "9N\xff", unset, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> opened;
    // The lambda holds a reference to this iteration's vector, so the previous opener has to be
    // put back before the iteration ends.
    opener::OpenFn previous = opener::set_opener([&opened](std::string_view url) -> Status {
      opened.emplace_back(url);
      return {};
    });
    core::env::FakeEnv env;
    // Setting nothing keeps "unset" a separate case from "empty".
    if (c.product_id) env.set("MS_STORE_PRODUCT_ID", *c.product_id);
    const Status got = updates::store::open_listing(env);
    opener::set_opener(std::move(previous));
    EXPECT_EQ(got.has_value() ? "" : got.error(), c.answer);
    // For the failing rows this also checks that nothing was opened.
    EXPECT_EQ(opened, c.opened);
  }
}

TEST(store_listing, an_opener_that_cannot_start_gives_the_listings_own_text) {
  opener::OpenFn previous = opener::set_opener([](std::string_view url) {
    return opener::system_open(url, {.program = "/nonexistent/xdg-open"});
  });
  const core::env::FakeEnv env{{"MS_STORE_PRODUCT_ID", "9NBLGGH4NNS1"}};
  const Status got = updates::store::open_listing(env);
  // Restored before the ASSERT, which leaves the test on failure and would otherwise keep the
  // broken opener in place for later tests.
  opener::set_opener(std::move(previous));
  ASSERT_FALSE(got.has_value());
  EXPECT_EQ(got.error(), "Failed to open Store listing: No such file or directory (os error 2)");
}

}  // namespace
