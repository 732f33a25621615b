// Web, mail and telephone addresses leave for the system opener; other schemes,
// and a chosen program, never do. The opener is replaced by one that records.
#include "shell/external_links.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/desktop/opener.h"

namespace {

namespace links = shell::external_links;
namespace opener = platform::desktop::opener;

class ExternalLinks : public ::testing::Test {
 protected:
  void SetUp() override {
    previous_ = opener::set_opener([this](std::string_view url) -> Status {
      opened.emplace_back(url);
      return fail_with.empty() ? Status{} : error(fail_with);
    });
  }
  void TearDown() override { opener::set_opener(previous_); }

  std::shared_ptr<app_context::Context> context =
      std::make_shared<app_context::Context>(app_context::generate());
  std::vector<std::string> opened;
  std::string fail_with;

 private:
  opener::OpenFn previous_;
};

TEST_F(ExternalLinks, the_command_opens_what_the_opener_scope_admits) {
  struct Case {
    std::string url;
    bool opens;
  };
  const Case cases[] = {
      {"https://example.com/pricing?a=1", true},
      {"http://127.0.0.1:8080/", true},
      {"mailto:support@example.com", true},
      {"tel:+15551234567", true},
      {"file:///etc/passwd", false},
      {"javascript:alert(1)", false},
      {"ftp://example.com/file", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    opened.clear();
    const Status status = links::open_url(context, c.url, std::nullopt);
    if (c.opens) {
      EXPECT_TRUE(status.has_value()) << status.error();
      EXPECT_EQ(opened, std::vector<std::string>{c.url});
    } else {
      EXPECT_EQ(status, error("url not allowed on the configured scope: " + c.url));
      EXPECT_TRUE(opened.empty());
    }
  }
}

TEST_F(ExternalLinks, a_chosen_program_is_refused_and_the_opener_error_is_answered) {
  EXPECT_FALSE(links::open_url(context, "https://example.com", "firefox").has_value());
  EXPECT_TRUE(opened.empty());
  fail_with = "No such file or directory";
  EXPECT_EQ(links::open_url(context, "https://example.com", std::nullopt),
            error("No such file or directory"));
}

TEST_F(ExternalLinks, a_refused_navigation_leaves_for_the_browser_only_within_the_scope) {
  links::open_refused_navigation(*context, "main", "https://docs.example.com/guide");
  links::open_refused_navigation(*context, "main", "file:///home/user/notes.txt");
  links::open_refused_navigation(*context, "dashboard", "mailto:team@example.com");
  EXPECT_EQ(opened, (std::vector<std::string>{"https://docs.example.com/guide",
                                              "mailto:team@example.com"}));
  // An opener that fails is logged; nothing else happens.
  fail_with = "xdg-open missing";
  links::open_refused_navigation(*context, "main", "https://example.com");
  EXPECT_EQ(opened.size(), 3u);
}

}  // namespace
