/*
 * Checks the dialog layer without showing a real panel: how an extension becomes a glob pattern,
 * how the scripted fake answers, and which panels `for_desktop` hands out. The fake's answers are
 * pushed first and used up one per call, in order. The tests that choose panels work on state that
 * outlives a test, set by `set_native` and covered for a while by `ScopedOverride`, so each of
 * them first creates a guard that clears the native panels on the way out.
 */
#include "platform/desktop/dialog.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "support/fake_desktop.h"
#include "support/fake_dialogs.h"

namespace {

namespace dialog = platform::desktop::dialog;

// A letter becomes a class of both its cases, lower case first whatever case came in, so "md" and
// "Md" give the same pattern. Digits and inner dots pass through bare.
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
  // A `Throw` leaves the call as an exception, while a `Fail` comes back as the error inside a
  // normal answer.
  fake.push(dialog::FakeDialogs::Throw{"panel exploded"});

  const dialog::SaveOptions save{.default_name = "m1-transcript.md",
                                 .filters = {{"Markdown", {"md"}}}};
  const dialog::OpenOptions open{.filters = {{"Brisvale transcript", {"md"}}}};

  EXPECT_EQ(fake.save_file(save), dialog::Answer(std::filesystem::path("/tmp/a-transcript.md")));
  // Cancelling is a successful answer with no path in it, not an error, so callers have to test
  // for both.
  EXPECT_EQ(fake.open_file(open), dialog::Answer(std::nullopt));
  EXPECT_EQ(fake.save_file(save).error(), "the chosen location is not a local file path");
  EXPECT_THROW((void)fake.open_file(open), std::runtime_error);
  // The four pushed answers are used up by now, so the fifth call gets a fixed error.
  EXPECT_EQ(fake.open_file(open).error(), "no scripted answer");

  const auto requests = fake.requests();
  // Five requests for four scripted answers: the call that threw and the one that found no answer
  // are recorded as well.
  ASSERT_EQ(requests.size(), 5u);
  EXPECT_EQ(std::get<dialog::SaveOptions>(requests[0]), save);
  EXPECT_EQ(std::get<dialog::OpenOptions>(requests[1]), open);
  EXPECT_TRUE(std::holds_alternative<dialog::SaveOptions>(requests[2]));
  EXPECT_TRUE(std::holds_alternative<dialog::OpenOptions>(requests[4]));
}

TEST(dialog, open_file_asks_for_one_path_and_answers_it) {
  dialog::FakeDialogs fake;
  const std::vector<std::filesystem::path> two = {"/tmp/a.md", "/tmp/b.md"};
  fake.push(two);
  // Pushed twice because each of the two calls below uses up one answer.
  fake.push(two);
  const dialog::OpenOptions several{.multiple = true, .directory = true};

  EXPECT_EQ(fake.open(several), dialog::Answers(two));
  // The scripted answer holds two paths, and `open_file` passes on the first.
  EXPECT_EQ(fake.open_file(several), dialog::Answer(std::filesystem::path("/tmp/a.md")));

  const auto requests = fake.requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_TRUE(std::get<dialog::OpenOptions>(requests[0]).multiple);
  // open_file() never asks for several; what else was asked is kept.
  const auto& single = std::get<dialog::OpenOptions>(requests[1]);
  EXPECT_FALSE(single.multiple);
  EXPECT_TRUE(single.directory);
}

// Stands for a back end's native panels: answers the desktop it was made for.
struct RecordedPanels final : dialog::Dialogs {
  explicit RecordedPanels(std::shared_ptr<platform::desktop::Desktop> on)
      : desktop(std::move(on)) {}
  dialog::Answer save_file(const dialog::SaveOptions&) override { return std::nullopt; }
  dialog::Answers open(const dialog::OpenOptions&) override { return std::nullopt; }
  // Kept so that a test can compare it with the desktop it passed to `for_desktop`.
  std::shared_ptr<platform::desktop::Desktop> desktop;
};

std::shared_ptr<dialog::Dialogs> recorded_panels(std::shared_ptr<platform::desktop::Desktop> on) {
  return std::make_shared<RecordedPanels>(std::move(on));
}

// Removes the installed native panels when a test ends, whatever it installed.
struct NativeReset {
  // Being a destructor, this also runs when a failed ASSERT returns from the test early, so the
  // next test does not inherit the panels.
  ~NativeReset() { dialog::set_native(nullptr); }
};

TEST(dialog, without_a_back_end_the_panels_answer_that_there_is_no_display) {
  const NativeReset reset;
  dialog::set_native(nullptr);
  std::shared_ptr<platform::desktop::fake::FakeDesktop> desktop =
      platform::desktop::fake::create({});
  const std::shared_ptr<dialog::Dialogs> panels = dialog::for_desktop(desktop);
  ASSERT_NE(panels, nullptr);
  EXPECT_EQ(panels->save_file({}).error(), dialog::no_display_text);
  EXPECT_EQ(panels->open_file({}).error(), dialog::no_display_text);
  // The refusal is given without a single call on the desktop.
  EXPECT_EQ(desktop->operation_count(), 0u);
}

TEST(dialog, installed_native_panels_are_made_for_the_given_desktop) {
  const NativeReset reset;
  dialog::set_native(&recorded_panels);
  std::shared_ptr<platform::desktop::fake::FakeDesktop> desktop =
      platform::desktop::fake::create({});
  // The cast gives null for any other kind of panels, so the check below also proves that the
  // installed function made these.
  const auto panels = std::dynamic_pointer_cast<RecordedPanels>(dialog::for_desktop(desktop));
  ASSERT_NE(panels, nullptr);
  EXPECT_EQ(panels->desktop, desktop);
}

TEST(dialog, override_replaces_the_native_panels_until_removed) {
  const NativeReset reset;
  dialog::set_native(&recorded_panels);
  std::shared_ptr<platform::desktop::fake::FakeDesktop> desktop =
      platform::desktop::fake::create({});
  auto fake = std::make_shared<dialog::FakeDialogs>();
  {
    // The inner block ends the override's life before the last check, which needs the native
    // panels back.
    dialog::ScopedOverride installed(fake);
    EXPECT_EQ(dialog::for_desktop(desktop), fake);
  }
  EXPECT_NE(std::dynamic_pointer_cast<RecordedPanels>(dialog::for_desktop(desktop)), nullptr);
}

}  // namespace
