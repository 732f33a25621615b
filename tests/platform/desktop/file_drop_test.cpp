// What a web view tells its page of files dragged over it, from the toolkit's
// drag signals in the orders GTK sends them.
#include "platform/desktop/detail/file_drop.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace {

namespace detail = platform::desktop::detail;
using Drop = detail::FileDrop;
using Kind = detail::FileDrop::Kind;
using Id = detail::FileDropTracker::DragId;

// Each URI ends in CRLF, as in a text/uri-list, and the %20 has to come out as a space: "b%20c.md"
// here is "b c.md" in two_paths.
constexpr std::string_view two_files = "file:///home/dev/a.pdf\r\nfile:///home/dev/b%20c.md\r\n";
constexpr std::string_view other_file = "file:///home/dev/d.txt\r\n";
// A well-formed URI that names no local file, so the tracker has no path to report from it.
constexpr std::string_view no_file = "https://example.com/a.pdf\r\n";

// Must stay above enter and drop: they read it when they are built, and globals in one file are
// initialised in the order they are defined.
const std::vector<std::filesystem::path> two_paths = {"/home/dev/a.pdf", "/home/dev/b c.md"};

// One signal and what the tracker must answer to it.
struct Step {
  enum class Op { motion, list, left, settle, dropped };
  Op op;
  // Only the case with two overlapping drags and the later drags of the second test name an id;
  // the others share drag 1.
  Id drag = 1;
  std::string_view list = {};
  bool asks = false;              // motion: the file list is to be asked for
  // nullopt is an expectation too: the tracker must then answer nothing.
  std::optional<Drop> told = {};  // list, settle, dropped: what the page is told
};

Step motion(bool asks, Id drag = 1) { return {Step::Op::motion, drag, {}, asks}; }
Step list(std::string_view text, std::optional<Drop> told, Id drag = 1) {
  return {Step::Op::list, drag, text, false, std::move(told)};
}
Step left(Id drag = 1) { return {Step::Op::left, drag}; }
// settle() takes no drag, so the 0 only fills the field and run() does not read it.
Step settle(std::optional<Drop> told) { return {Step::Op::settle, 0, {}, false, std::move(told)}; }
Step dropped(std::optional<Drop> told, Id drag = 1) {
  return {Step::Op::dropped, drag, {}, false, std::move(told)};
}

const Drop enter{Kind::enter, two_paths};
const Drop drop{Kind::drop, two_paths};
const Drop leave{Kind::leave, {}};

// Feeds the steps to the caller's tracker in order. State stays in the tracker, so a second run()
// on it continues where the first ended.
void run(detail::FileDropTracker& tracker, const std::vector<Step>& steps) {
  for (std::size_t i = 0; i < steps.size(); ++i) {
    // Names the failing step by its zero-based index. The checks do not stop the run, so later
    // failures may follow from the first one.
    SCOPED_TRACE(i);
    const Step& step = steps[i];
    switch (step.op) {
      case Step::Op::motion:
        EXPECT_EQ(tracker.motion(step.drag), step.asks);
        break;
      case Step::Op::list:
        EXPECT_EQ(tracker.list_received(step.drag, step.list), step.told);
        break;
      case Step::Op::left:
        // Nothing to compare here: what a leave meant shows in the answer of a later settle,
        // dropped or list step.
        tracker.left(step.drag);
        break;
      case Step::Op::settle:
        EXPECT_EQ(tracker.settle(), step.told);
        break;
      case Step::Op::dropped:
        EXPECT_EQ(tracker.dropped(step.drag), step.told);
        break;
    }
  }
}

// A leave is provisional. If a drop follows, dropped() answers it and settle() has nothing left to
// tell; if a motion follows, the leave is withdrawn; otherwise settle() tells the page.
TEST(file_drop, the_page_is_told_as_the_drag_goes) {
  struct Case {
    const char* name;
    std::vector<Step> steps;
  };
  // A list may also come late. After motion, left, dropped, the drop waits and list_received()
  // answers it directly, with no enter before it; after motion, left, settle, the late list tells
  // nothing. Once a leave has been told, the next motion asks for the list again, even under the
  // same drag id.
  const Case cases[] = {
      // GTK sends a leave just before every drop.
      {"dropped",
       {motion(true), list(two_files, enter), motion(false), left(), dropped(drop),
        settle(std::nullopt)}},
      {"dragged in and away", {motion(true), list(two_files, enter), left(), settle(leave)}},
      {"back before the leave settled",
       {motion(true), list(two_files, enter), left(), motion(false), settle(std::nullopt), left(),
        dropped(drop)}},
      {"back after the leave settled",
       {motion(true), list(two_files, enter), left(), settle(leave), motion(true),
        list(two_files, enter)}},
      {"dropped before its list arrived",
       {motion(true), left(), dropped(std::nullopt), settle(std::nullopt), list(two_files, drop)}},
      {"away before its list arrived",
       {motion(true), left(), settle(std::nullopt), list(two_files, std::nullopt)}},
      {"no local file in the list: never told, never asked again",
       {motion(true), list(no_file, std::nullopt), motion(false), left(), dropped(std::nullopt),
        settle(std::nullopt)}},
      {"the source gave no list",
       {motion(true), list("", std::nullopt), left(), dropped(std::nullopt)}},
      {"other files in a later list",
       {motion(true), list(two_files, enter),
        list(other_file, Drop{Kind::over, {"/home/dev/d.txt"}}), list(other_file, std::nullopt)}},
      {"an older drag's signals are ignored",
       {motion(true, 1), motion(true, 2), list(other_file, std::nullopt, 1),
        list(two_files, enter, 2), left(1), settle(std::nullopt), dropped(std::nullopt, 1),
        dropped(drop, 2)}},
      {"signals without a drag", {left(), settle(std::nullopt), dropped(std::nullopt)}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh tracker for each case, as nearly all reuse drag 1 and would otherwise inherit its
    // state.
    detail::FileDropTracker tracker;
    run(tracker, c.steps);
  }
}

TEST(file_drop, the_dropped_files_are_known_until_the_next_drag_of_files) {
  detail::FileDropTracker tracker;
  run(tracker, {motion(true), list(two_files, enter), left(), dropped(drop)});
  EXPECT_TRUE(tracker.is_dropped_file("file:///home/dev/a.pdf"));
  // Matched by the path it decodes to, not by its text: the localhost host and the %20 still lead
  // to "/home/dev/b c.md".
  EXPECT_TRUE(tracker.is_dropped_file("file://localhost/home/dev/b%20c.md"));
  EXPECT_FALSE(tracker.is_dropped_file("file:///home/dev/d.txt"));
  EXPECT_FALSE(tracker.is_dropped_file("brisvale-app://localhost/index.html"));

  // A drag that names no file leaves them known; the next one that does, not.
  run(tracker, {motion(true, 2), list(no_file, std::nullopt, 2)});
  EXPECT_TRUE(tracker.is_dropped_file("file:///home/dev/a.pdf"));
  // The enter of drag 3 is enough to forget the earlier files; no drop of its own is needed.
  run(tracker, {motion(true, 3), list(other_file, Drop{Kind::enter, {"/home/dev/d.txt"}}, 3)});
  EXPECT_FALSE(tracker.is_dropped_file("file:///home/dev/a.pdf"));
}

TEST(file_drop, payload) {
  struct Case {
    Drop drop;
    std::string_view payload;
  };
  // The text is compared exactly, so key order and spacing count, and a leave still carries an
  // empty paths array. The byte 0xFF is not valid UTF-8 and becomes U+FFFD (EF BF BD); that
  // expected string is split because escapes are not processed inside a raw literal.
  const Case cases[] = {
      {{Kind::enter, two_paths},
       R"({"kind":"enter","paths":["/home/dev/a.pdf","/home/dev/b c.md"]})"},
      {{Kind::over, {"/tmp/\"quoted\".md"}}, R"({"kind":"over","paths":["/tmp/\"quoted\".md"]})"},
      {{Kind::drop, {"/tmp/bad\xff.md"}},
       R"({"kind":"drop","paths":["/tmp/bad)"
       "\xEF\xBF\xBD"
       R"(.md"]})"},
      {{Kind::leave, {}}, R"({"kind":"leave","paths":[]})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.payload);
    const std::string payload = detail::file_drop_payload(c.drop);
    EXPECT_EQ(payload, c.payload);
    EXPECT_TRUE(nlohmann::json::accept(payload));
  }
}

}  // namespace
