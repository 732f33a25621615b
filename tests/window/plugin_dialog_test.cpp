// The dialog plugin's open panel for pages: the options a page may send, what the
// panel is asked, and the answers (a path or a list of paths, null for a cancel,
// the panel's error).
#include "window/plugin_dialog.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "core/runtime.h"
#include "platform/desktop/dialog.h"
#include "support/fake_dialogs.h"

namespace {

namespace dialog = platform::desktop::dialog;
namespace pdlg = window::plugin_dialog;
using nlohmann::json;

// The whole struct is compared at the end, so a member that is misread, dropped or left at its
// default fails the test. The page's `defaultPath` arrives as `default_folder`, and the JSON
// member order does not matter.
TEST(plugin_dialog_options, are_read_into_the_open_panel) {
  const Result<dialog::OpenOptions> read = pdlg::read_open_options(json::parse(R"({
      "multiple": true, "directory": false, "title": "Choose documents",
      "defaultPath": "/home/dev/documents",
      "filters": [{"name": "Documents", "extensions": ["pdf", "md"]}]})"));
  ASSERT_TRUE(read.has_value()) << read.error();
  const dialog::OpenOptions expected{
      .title = "Choose documents",
      .default_folder = std::filesystem::path("/home/dev/documents"),
      .filters = {{.name = "Documents", .extensions = {"pdf", "md"}}},
      .multiple = true,
      .directory = false};
  EXPECT_EQ(*read, expected);
}

// Pins down what counts as malformed. JSON null, for the options or for a single member, means the
// same as leaving it out, and unknown members are ignored. One member of the wrong type refuses
// the whole object, and each refusal gives the same text, so a page is not told which member was
// wrong.
TEST(plugin_dialog_options, are_checked_for_their_shape) {
  struct Case {
    const char* name;
    const char* options;
    std::optional<std::string_view> error;  // nothing: accepted
  };
  const std::vector<Case> cases = {
      {"no options", "null", std::nullopt},
      {"an empty object", "{}", std::nullopt},
      {"null members", R"({"title":null,"filters":null,"multiple":null})", std::nullopt},
      {"an unknown member is ignored", R"({"recursive":true})", std::nullopt},
      {"several folders", R"({"multiple":true,"directory":true})", std::nullopt},
      {"not an object", R"(["wav"])", pdlg::options_error_text},
      {"a folder flag of the wrong type", R"({"directory":1})", pdlg::options_error_text},
      {"a flag of the wrong type", R"({"multiple":"no"})", pdlg::options_error_text},
      {"a title of the wrong type", R"({"title":3})", pdlg::options_error_text},
      {"filters not a list", R"({"filters":{"name":"Audio"}})", pdlg::options_error_text},
      {"a filter without extensions", R"({"filters":[{"name":"Audio"}]})",
       pdlg::options_error_text},
      {"an empty extension", R"({"filters":[{"name":"Audio","extensions":[""]}]})",
       pdlg::options_error_text},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Result<dialog::OpenOptions> read = pdlg::read_open_options(json::parse(c.options));
    // An empty `error` marks a case that must be accepted, so the table needs no separate flag.
    // The ASSERT in the other branch guards the `error()` call after it, which is only meaningful
    // on a failed result.
    if (!c.error) {
      EXPECT_TRUE(read.has_value()) << read.error();
    } else {
      ASSERT_FALSE(read.has_value());
      EXPECT_EQ(read.error(), *c.error);
    }
  }
}

// Runs the plugin's open coroutine on a real runtime with a scripted panel in place of the
// desktop's own. The runtime must be started before `open` is called and is stopped, then joined,
// after each test.
class plugin_dialog_open : public ::testing::Test {
 protected:
  void SetUp() override { runtime_.start(); }
  void TearDown() override {
    runtime_.stop();
    runtime_.join();
  }
  // Spawns the coroutine and blocks the test's thread until it has answered, so the checks after a
  // call see its final state. A null `dialogs` is handed on as it is, which is how a missing
  // display is acted out.
  Result<json> open(std::shared_ptr<dialog::Dialogs> dialogs, json options) {
    return runtime_.spawn(pdlg::open_with(std::move(dialogs), std::move(options))).wait();
  }

  // Shared with the coroutine, so a test can still read the recorded requests after the call has
  // finished.
  std::shared_ptr<dialog::FakeDialogs> panels_ = std::make_shared<dialog::FakeDialogs>();
  // Declared after `panels_`, so it is destroyed first.
  core::async::Runtime runtime_{core::async::RuntimeOptions{.threads = 1}};
};

TEST_F(plugin_dialog_open, answers_the_chosen_path_and_asks_the_panel_with_the_filters) {
  // The answer has to be scripted before the call, because `open` does not return until the panel
  // has answered.
  panels_->push(std::filesystem::path("/home/dev/recordings/dana.wav"));
  const auto chosen = open(panels_, json::parse(R"({"multiple":false,"directory":false,
      "filters":[{"name":"Audio","extensions":["wav","mp3","m4a","flac","ogg"]}]})"));
  ASSERT_TRUE(chosen.has_value()) << chosen.error();
  EXPECT_EQ(*chosen, json("/home/dev/recordings/dana.wav"));
  const auto requests = panels_->requests();
  // Checked before the first element is read, and it also proves that one page call shows exactly
  // one panel.
  ASSERT_EQ(requests.size(), 1U);
  // `get_if` gives null when the recorded request is of another kind, so the test fails with a
  // message instead of an exception.
  const auto* asked = std::get_if<dialog::OpenOptions>(&requests[0]);
  ASSERT_NE(asked, nullptr);
  EXPECT_EQ(asked->filters,
            (std::vector<dialog::Filter>{{"Audio", {"wav", "mp3", "m4a", "flac", "ogg"}}}));
}

// The shape of the answer follows `multiple`, not the number of paths chosen. With `multiple` set,
// one chosen file still comes back as a list of one, `["/x/one.md"]`. Without it, a folder that
// the panel gives as a list of one comes back as a plain string. A cancel is null in both shapes.
TEST_F(plugin_dialog_open, answers_as_the_page_asked_files_or_folders_one_or_several) {
  const std::vector<std::filesystem::path> two = {"/home/dev/docs/a b.pdf", "/home/dev/docs/c.md"};
  const std::vector<std::filesystem::path> folder = {"/home/dev/projects"};
  struct Case {
    const char* name;
    const char* options;
    // The script may hold a single path, a list of paths or a cancel, and it need not match the
    // shape the page expects, so the conversion itself is tested.
    dialog::FakeDialogs::Scripted panel_answer;
    json answer;
  };
  const std::vector<Case> cases = {
      {"several files", R"({"multiple":true})", two,
       json::parse(R"(["/home/dev/docs/a b.pdf","/home/dev/docs/c.md"])")},
      {"several files, one chosen", R"({"multiple":true})", std::filesystem::path("/x/one.md"),
       json::parse(R"(["/x/one.md"])")},
      {"one folder", R"({"directory":true})", folder, json("/home/dev/projects")},
      {"several folders", R"({"multiple":true,"directory":true})", two,
       json::parse(R"(["/home/dev/docs/a b.pdf","/home/dev/docs/c.md"])")},
      {"several files, cancelled", R"({"multiple":true})", dialog::FakeDialogs::Cancel{}, json()},
      {"one folder, cancelled", R"({"directory":true})", dialog::FakeDialogs::Cancel{}, json()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh fake for each case keeps the request count at one and stops a leftover answer from
    // reaching the next case.
    const auto panels = std::make_shared<dialog::FakeDialogs>();
    panels->push(c.panel_answer);
    const json options = json::parse(c.options);
    const auto chosen = open(panels, options);
    ASSERT_TRUE(chosen.has_value()) << chosen.error();
    EXPECT_EQ(*chosen, c.answer);
    const auto requests = panels->requests();
    ASSERT_EQ(requests.size(), 1U);
    const auto& asked = std::get<dialog::OpenOptions>(requests[0]);
    // A flag the page left out must reach the panel as false: `{"directory":true}` has to ask with
    // `multiple` false and `directory` true.
    EXPECT_EQ(asked.multiple, options.value("multiple", false));
    EXPECT_EQ(asked.directory, options.value("directory", false));
  }
}

// The two scripted answers are used in the order they were pushed, the cancel by the first call
// and the failure by the second. A cancel is a success that holds null, so a page can tell it from
// an error, whose text is passed on unchanged.
TEST_F(plugin_dialog_open, a_cancel_answers_null_and_a_panel_error_is_the_rejection) {
  panels_->push(dialog::FakeDialogs::Cancel{});
  panels_->push(dialog::FakeDialogs::Fail{std::string(dialog::not_local_text)});
  const auto cancelled = open(panels_, json());
  ASSERT_TRUE(cancelled.has_value()) << cancelled.error();
  EXPECT_EQ(*cancelled, json());
  const auto failed = open(panels_, json::parse(R"({"multiple":true})"));
  ASSERT_FALSE(failed.has_value());
  EXPECT_EQ(failed.error(), dialog::not_local_text);
}

// Both refusals come before a panel is asked. No answer is scripted here, and the empty request
// list at the end shows that the malformed options never got as far as `panels_`. The second call
// has no dialogs object at all and must answer with an error instead of using the null pointer.
TEST_F(plugin_dialog_open, refused_options_and_a_missing_display_show_no_panel) {
  const auto malformed = open(panels_, json::parse(R"({"multiple":"yes"})"));
  ASSERT_FALSE(malformed.has_value());
  EXPECT_EQ(malformed.error(), pdlg::options_error_text);
  const auto headless = open(nullptr, json());
  ASSERT_FALSE(headless.has_value());
  EXPECT_EQ(headless.error(), dialog::no_display_text);
  EXPECT_TRUE(panels_->requests().empty());
}

// An exception inside the panel must not escape through `wait`; it becomes an ordinary error
// result. Only the prefix is compared, so the wording after it is free to change.
TEST_F(plugin_dialog_open, a_panel_that_throws_answers_the_join_error) {
  panels_->push(dialog::FakeDialogs::Throw{"panel broke"});
  const auto thrown = open(panels_, json());
  ASSERT_FALSE(thrown.has_value());
  EXPECT_TRUE(thrown.error().starts_with("plugin:dialog|open join error: ")) << thrown.error();
}

}  // namespace
