/*
 * Checks which command line arguments count as links of the app's scheme, and how DeepLinks stores
 * and announces them. A launch passes its arguments to handle_launch(), which picks out the links,
 * makes them the current ones and sends one event with a JSON array to the announce callback. The
 * last test runs the whole path: a second launch is forwarded to the primary instance, whose
 * listener passes the arguments on to DeepLinks.
 */
#include "platform/desktop/deep_link.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "platform/desktop/single_instance.h"
#include "support/files.h"

namespace {

namespace deep_link = platform::desktop::deep_link;
namespace single_instance = platform::desktop::single_instance;
using namespace std::chrono_literals;
using Links = std::vector<std::string>;

TEST(deep_link, only_well_formed_links_of_the_app_scheme) {
  struct Case {
    std::string text;
    bool taken;
  };
  // The prefix "brisvale:" is 9 bytes long, so max_url_bytes - 9 letters give a link of exactly
  // the permitted length, and one letter more is refused. A percent sign has to be followed by two
  // hex digits, and spaces, control characters and bytes outside ASCII are not accepted. Something
  // must also follow the colon.
  const Case cases[] = {
      {"brisvale://auth-complete", true},
      {"BrisVale://auth-complete", true},  // schemes compare without case
      {"brisvale://auth-complete?open=1&source=oauth#top", true},
      {"brisvale://auth-complete?code=a%20b", true},
      {"brisvale:auth-complete", true},
      {"brisvale:" + std::string(deep_link::max_url_bytes - 9, 'a'), true},
      {"brisvale:" + std::string(deep_link::max_url_bytes - 8, 'a'), false},
      {"brisvale:", false},
      {"brisvale", false},
      {"brisvalex://auth-complete", false},
      {"brisval://auth-complete", false},
      {"https://brisvale.example/open-app", false},
      {"file:///etc/passwd", false},
      {"javascript:alert(1)", false},
      {" brisvale://auth-complete", false},
      {"brisvale://auth-complete?code=a b", false},
      {"brisvale://auth-complete\n", false},
      {"brisvale://auth-complete\x7f", false},
      {"brisvale://auth-complete%", false},
      {"brisvale://auth-complete%2", false},
      {"brisvale://auth-complete%zz", false},
      {"brisvale://caf\xc3\xa9", false},  // IRIs arrive percent-encoded
      {"--autostart", false},
      {"", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(deep_link::is_app_link(c.text), c.taken);
  }
}

TEST(deep_link, links_in_skip_the_program_path_and_other_arguments) {
  // The first argument is skipped whatever it looks like, and an empty list is accepted too.
  EXPECT_EQ(deep_link::links_in({"brisvale://program-path-is-never-a-link"}), Links{});
  EXPECT_EQ(deep_link::links_in({}), Links{});
  // Links keep the order in which they stood on the command line.
  EXPECT_EQ(deep_link::links_in({"/usr/bin/brisvale", "--autostart", "brisvale://a",
                                 "https://example.com", "brisvale://b"}),
            (Links{"brisvale://a", "brisvale://b"}));
}

// What the pages were told.
struct Announced {
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<std::pair<std::string, std::string>> events;  // guarded by mutex
  // What the callback returns to DeepLinks; a test sets it before the first launch to play a
  // failing announcement.
  Status answer;

  deep_link::Announce announce() {
    // The callback keeps a pointer to this object, so the object has to outlive every DeepLinks
    // that was given it.
    return [this](std::string_view event, std::string payload) -> Status {
      std::lock_guard lock(mutex);
      events.emplace_back(event, std::move(payload));
      changed.notify_all();
      return answer;
    };
  }
  std::vector<std::pair<std::string, std::string>> wait_for(std::size_t n) {
    std::unique_lock lock(mutex);
    // On a timeout the events so far are returned, and the caller's comparison then fails with the
    // list in view. The caller gets a copy, so it can read it without the lock.
    changed.wait_for(lock, 20s, [&] { return events.size() >= n; });
    return events;
  }
};

TEST(deep_link, a_launch_with_links_replaces_the_current_ones_and_is_announced_once) {
  Announced pages;
  deep_link::DeepLinks links(pages.announce());
  // get_current() takes a shared pointer, so it gets an instance of its own, which sees no launch
  // and therefore has no links.
  auto shared = std::make_shared<deep_link::DeepLinks>(pages.announce());
  EXPECT_EQ(deep_link::get_current(shared), std::nullopt);
  EXPECT_EQ(links.current(), std::nullopt);

  // The result is the number of links found, so a launch with none, or with another scheme only,
  // gives 0 and causes no event.
  EXPECT_EQ(links.handle_launch({"/usr/bin/brisvale", "--autostart"}), 0u);
  EXPECT_EQ(links.handle_launch({"/usr/bin/brisvale", "mailto:someone@example.com"}), 0u);
  EXPECT_EQ(links.current(), std::nullopt);
  EXPECT_TRUE(pages.events.empty());

  EXPECT_EQ(links.handle_launch({"/usr/bin/brisvale", "brisvale://auth-complete"}), 1u);
  EXPECT_EQ(links.current(), Links{"brisvale://auth-complete"});
  // A later launch without links leaves the current ones.
  EXPECT_EQ(links.handle_launch({"/usr/bin/brisvale"}), 0u);
  EXPECT_EQ(links.handle_launch({"/usr/bin/brisvale", "brisvale://a", "brisvale://b"}), 2u);
  EXPECT_EQ(links.current(), (Links{"brisvale://a", "brisvale://b"}));

  // There is one event per launch and not one per link: the two links of the last launch share one
  // array. The events are read without the lock because these launches are handled on the test's
  // own thread.
  EXPECT_EQ(pages.events, (std::vector<std::pair<std::string, std::string>>{
                              {"deep-link://new-url", R"(["brisvale://auth-complete"])"},
                              {"deep-link://new-url", R"(["brisvale://a","brisvale://b"])"}}));
}

TEST(deep_link, an_announcement_that_fails_keeps_the_links) {
  Announced pages;
  pages.answer = error("the main loop has ended");
  deep_link::DeepLinks links(pages.announce());
  // The count and the stored links do not depend on the announcement, so a page that asks later
  // still gets the link.
  EXPECT_EQ(links.handle_launch({"/usr/bin/brisvale", "brisvale://auth-complete"}), 1u);
  EXPECT_EQ(links.current(), Links{"brisvale://auth-complete"});
}

TEST(deep_link, a_second_launch_hands_its_link_to_the_running_instance) {
  test_support::TempDir runtime_dir("deep-link");
  // A runtime folder of its own keeps the test from meeting an instance that is already running in
  // the session.
  const single_instance::Options options{.runtime_dir = runtime_dir.path()};
  Announced pages;
  auto links = std::make_shared<deep_link::DeepLinks>(pages.announce());

  auto first = single_instance::acquire(options, {{"/usr/bin/brisvale"}, "/"});
  ASSERT_TRUE(first.has_value()) << first.error();
  // acquire() yields either the primary or a note that the launch was forwarded; the first caller
  // in an empty folder must become the primary.
  auto* primary = std::get_if<std::unique_ptr<single_instance::Primary>>(&*first);
  ASSERT_NE(primary, nullptr);
  EXPECT_EQ(links->handle_launch({"/usr/bin/brisvale"}), 0u);
  // The callback holds its own shared pointer, which keeps the links alive for as long as the
  // listener may call it.
  ASSERT_TRUE(
      (*primary)
          ->listen([links](single_instance::Launch launch) { links->handle_launch(launch.args); })
          .has_value());

  // A launch of another scheme reaches the primary but changes nothing.
  for (const char* arg : {"https://example.com/", "brisvale://auth-complete"}) {
    auto second = single_instance::acquire(options, {{"/usr/bin/brisvale", arg}, "/home/user"});
    ASSERT_TRUE(second.has_value()) << second.error();
    EXPECT_TRUE(std::holds_alternative<single_instance::Forwarded>(*second));
  }
  // The hand-over is handled on the listener's thread, so the test has to wait for the event
  // instead of reading the list at once.
  const auto events = pages.wait_for(1);
  EXPECT_EQ(events, (std::vector<std::pair<std::string, std::string>>{
                        {"deep-link://new-url", R"(["brisvale://auth-complete"])"}}));
  EXPECT_EQ(deep_link::get_current(links), Links{"brisvale://auth-complete"});

  // The listener is joined: every hand-over it took has been handled, and only
  // the one link was announced.
  primary->reset();
  std::lock_guard lock(pages.mutex);
  EXPECT_EQ(pages.events.size(), 1u);
}

}  // namespace
