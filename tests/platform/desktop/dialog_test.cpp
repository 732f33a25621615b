#include "platform/desktop/dialog.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <variant>

#include "support/fake_desktop.h"
#include "support/fake_dialogs.h"

namespace {

namespace dialog = platform::desktop::dialog;
using namespace std::chrono_literals;

TEST(dialog, glob_pattern_matches_the_extension_in_either_case) {
  struct Case {
    std::string_view extension;
    std::string_view pattern;
  };
  const Case cases[] = {
      {"md", "*.[mM][dD]"},
      {"Md", "*.[mM][dD]"},
      {"tar.gz", "*.[tT][aA][rR].[gG][zZ]"},
      {"mp3", "*.[mM][pP]3"},
      {"a*b", "*.[aA][*][bB]"},  // a glob special stands for itself
      {"", "*."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.extension);
    EXPECT_EQ(dialog::glob_pattern(c.extension), c.pattern);
  }
}

TEST(dialog, fake_answers_in_order_and_records_every_request) {
  dialog::FakeDialogs fake;
  fake.push(std::filesystem::path("/tmp/a-transcript.md"));
  fake.push(dialog::FakeDialogs::Cancel{});
  fake.push(dialog::FakeDialogs::Fail{"the chosen location is not a local file path"});
  fake.push(dialog::FakeDialogs::Throw{"panel exploded"});

  const dialog::SaveOptions save{.default_name = "m1-transcript.md",
                                 .filters = {{"Markdown", {"md"}}}};
  const dialog::OpenOptions open{.filters = {{"Brisvale transcript", {"md"}}}};

  EXPECT_EQ(fake.save_file(save), dialog::Answer(std::filesystem::path("/tmp/a-transcript.md")));
  EXPECT_EQ(fake.open_file(open), dialog::Answer(std::nullopt));
  EXPECT_EQ(fake.save_file(save).error(), "the chosen location is not a local file path");
  EXPECT_THROW((void)fake.open_file(open), std::runtime_error);
  EXPECT_EQ(fake.open_file(open).error(), "no scripted answer");

  const auto requests = fake.requests();
  ASSERT_EQ(requests.size(), 5u);
  EXPECT_EQ(std::get<dialog::SaveOptions>(requests[0]), save);
  EXPECT_EQ(std::get<dialog::OpenOptions>(requests[1]), open);
  EXPECT_TRUE(std::holds_alternative<dialog::SaveOptions>(requests[2]));
  EXPECT_TRUE(std::holds_alternative<dialog::OpenOptions>(requests[4]));
}

TEST(dialog, override_replaces_the_native_panels_until_removed) {
  std::shared_ptr<platform::desktop::fake::FakeDesktop> desktop =
      platform::desktop::fake::create({});
  auto fake = std::make_shared<dialog::FakeDialogs>();
  {
    dialog::ScopedOverride installed(fake);
    EXPECT_EQ(dialog::for_desktop(desktop), fake);
  }
  const std::shared_ptr<dialog::Dialogs> native = dialog::for_desktop(desktop);
  EXPECT_NE(native, nullptr);
  EXPECT_NE(native, fake);
}

TEST(dialog, native_panels_refuse_to_wait_on_the_main_thread) {
  std::shared_ptr<platform::desktop::fake::FakeDesktop> desktop =
      platform::desktop::fake::create({});
  const auto panels = dialog::native(desktop);
  EXPECT_EQ(panels->save_file({}).error(), dialog::main_thread_text);
  EXPECT_EQ(panels->open_file({}).error(), dialog::main_thread_text);
  EXPECT_EQ(desktop->operation_count(), 0u);
}

TEST(dialog, native_panels_without_a_display_answer_an_error_from_the_main_loop) {
  // This process never opened a GTK display: the panel cannot be shown, and
  // the worker hears so once the main loop has run the request.
  std::shared_ptr<platform::desktop::fake::FakeDesktop> desktop =
      platform::desktop::fake::create({});
  const auto panels = dialog::native(desktop);
  auto answer = std::async(std::launch::async, [&] { return panels->open_file({}); });
  // The fake's loop runs only when pumped: pump until the worker has its answer.
  while (answer.wait_for(0s) != std::future_status::ready) {
    desktop->run_pending();
    std::this_thread::yield();
  }
  EXPECT_EQ(answer.get().error(), dialog::no_display_text);
}

TEST(dialog, native_panels_after_the_main_loop_ended) {
  std::shared_ptr<platform::desktop::fake::FakeDesktop> desktop =
      platform::desktop::fake::create({});
  desktop->quit();
  desktop->run();
  const auto panels = dialog::native(desktop);
  auto answer = std::async(std::launch::async, [&] { return panels->save_file({}); });
  EXPECT_EQ(answer.get().error(), platform::desktop::loop_ended_text);
}

}  // namespace
