// The capture-hiding switch on the recording fake desktop, with its settings file
// in a temporary config folder: what the file may hold, switching, the windows,
// memory and file agreeing after every failure, and the application-icon rule.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/env.h"
#include "support/fake_desktop.h"
#include "support/files.h"
#include "window/assist_detectability.h"
#include "window_fixture.h"

namespace {

namespace fs = std::filesystem;
namespace pd = platform::desktop;
namespace fake = platform::desktop::fake;
namespace ad = window::assist_detectability;

const std::string hidden_file = "{\n  \"detectable\": false\n}";
const std::string shown_file = "{\n  \"detectable\": true\n}";

// A config home with the switch back at its defaults, and a display with the
// assist bar, the summary window and an in-app browser window.
struct Switch {
  Switch() {
    // The switch is the process's: every case starts from "detectable, icon asked for"
    // (the config folder is still empty).
    ad::load(env);
    ad::request_app_icon(*desktop, true);
    for (const char* label : {"lumivar-web-host", "main", "summary"}) {
      EXPECT_TRUE(desktop->create_window(window_test::page_window(label)).has_value());
    }
  }

  fs::path config_dir() const { return home.path() / "io.brisvale.brisvale"; }
  fs::path file() const { return config_dir() / ad::settings_file_name; }
  std::string file_text() const { return test_support::read_file(file()); }

  // Each window's protection, in the order the windows were made.
  std::vector<bool> protection() const {
    std::vector<bool> out;
    for (const char* label : {"lumivar-web-host", "main", "summary"}) {
      out.push_back(desktop->window_state(label)->content_protected);
    }
    return out;
  }
  std::vector<std::string> events() const {
    std::vector<std::string> out;
    for (const fake::Operation& o : desktop->operations()) {
      if (o.kind == "emit") out.push_back(o.detail);
    }
    return out;
  }

  test_support::TempDir home{"capture-hiding"};
  core::env::FakeEnv env{{"XDG_CONFIG_HOME", home.path().string()}};
  std::unique_ptr<fake::FakeDesktop> desktop = fake::create({});
};

const std::vector<bool> all_protected = {true, true, true};
const std::vector<bool> none_protected = {false, false, false};

TEST(capture_hiding, reads_the_settings_file_leniently) {
  struct Case {
    const char* name;
    std::optional<std::string> text;  // none: no file
    bool detectable;
  };
  const Case cases[] = {
      {"no file", std::nullopt, true},
      {"hidden", hidden_file, false},
      {"shown", shown_file, true},
      {"compact", R"({"detectable":false})", false},
      {"another key beside it", R"({"detectable":false,"theme":"dark"})", false},
      {"white space around it", " \n{\"detectable\": false}\n\n", false},
      {"the array form", "[false]", false},
      {"an empty object", "{}", true},
      {"the value as text", R"({"detectable":"false"})", true},
      {"the key twice", R"({"detectable":false,"detectable":false})", true},
      {"trailing text", R"({"detectable":false} x)", true},
      {"an array too long", "[false, false]", true},
      {"not JSON", "detectable=false", true},
      {"empty", "", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Switch s;
    if (c.text) {
      fs::create_directories(s.config_dir());
      test_support::write_file(s.file(), *c.text);
    }
    EXPECT_EQ(ad::read_persisted(s.env), c.detectable);
    EXPECT_EQ(ad::load(s.env), c.detectable);
    EXPECT_EQ(ad::is_detectable(), c.detectable);
    EXPECT_EQ(ad::content_protected(), !c.detectable);
  }
}

TEST(capture_hiding, switching_applies_stores_writes_and_announces) {
  Switch s;
  EXPECT_TRUE(ad::get(*s.desktop, s.env));

  const Result<bool> hidden = ad::set(*s.desktop, s.env, false);
  ASSERT_TRUE(hidden.has_value()) << hidden.error();
  EXPECT_FALSE(*hidden);
  EXPECT_EQ(s.file_text(), hidden_file);
  EXPECT_FALSE(fs::exists(s.file().string() + ".tmp"));
  EXPECT_EQ(s.protection(), all_protected);
  EXPECT_FALSE(ad::is_detectable());
  EXPECT_TRUE(ad::content_protected());
  EXPECT_FALSE(ad::app_icon_shown());
  EXPECT_FALSE(ad::get(*s.desktop, s.env));
  // A folder the switch made is private.
  struct stat st {};
  ASSERT_EQ(::stat(s.config_dir().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);

  const Result<bool> shown = ad::set(*s.desktop, s.env, true);
  ASSERT_TRUE(shown.has_value()) << shown.error();
  EXPECT_TRUE(*shown);
  EXPECT_EQ(s.file_text(), shown_file);
  EXPECT_EQ(s.protection(), none_protected);
  EXPECT_TRUE(ad::app_icon_shown());
  EXPECT_EQ(s.events(), (std::vector<std::string>{"assist-windows-detectable-changed false",
                                                  "assist-windows-detectable-changed true"}));
}

TEST(capture_hiding, a_failed_save_puts_windows_and_memory_back_and_leaves_the_file) {
  struct Case {
    const char* name;
    // Breaks saving after the switch was hidden and saved; answers the
    // environment the failing switch uses.
    std::function<const core::env::Env&(Switch&)> break_saving;
    std::string error;
  };
  static core::env::FakeEnv config_home_is_a_file;
  const Case cases[] = {
      {"the temporary file cannot be made",
       [](Switch& s) -> const core::env::Env& {
         fs::create_directory(s.file().string() + ".tmp");
         return s.env;
       },
       "Failed to save assist window settings: Is a directory"},
      {"the config folder cannot be made",
       [](Switch& s) -> const core::env::Env& {
         test_support::write_file(s.home.path() / "plain-file", "x");
         config_home_is_a_file.set("XDG_CONFIG_HOME", (s.home.path() / "plain-file").string());
         return config_home_is_a_file;
       },
       "Failed to create app config directory: Not a directory"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Switch s;
    ASSERT_TRUE(ad::set(*s.desktop, s.env, false).has_value());
    const core::env::Env& broken = c.break_saving(s);
    const std::size_t events = s.events().size();

    const Result<bool> shown = ad::set(*s.desktop, broken, true);
    ASSERT_FALSE(shown.has_value());
    EXPECT_EQ(shown.error(), c.error);
    EXPECT_EQ(s.protection(), all_protected) << "the windows went back";
    EXPECT_FALSE(ad::is_detectable()) << "memory went back";
    EXPECT_EQ(s.file_text(), hidden_file);
    EXPECT_EQ(s.events().size(), events) << "nothing announced";
    EXPECT_FALSE(ad::app_icon_shown());
    // A later read agrees with the windows.
    EXPECT_FALSE(ad::get(*s.desktop, s.env));
    EXPECT_EQ(s.protection(), all_protected);
  }
}

TEST(capture_hiding, a_refusing_assist_window_fails_the_switch_and_changes_nothing) {
  Switch s;
  // The in-app browser window, then "main", then "summary" are switched.
  s.desktop->fail_call(s.desktop->operation_count() + 3);
  const Result<bool> hidden = ad::set(*s.desktop, s.env, false);
  ASSERT_FALSE(hidden.has_value());
  EXPECT_EQ(hidden.error(), "Failed to update detectability for window 'summary': fake failure");
  EXPECT_EQ(s.protection(), none_protected) << "those switched before went back";
  EXPECT_TRUE(ad::is_detectable());
  EXPECT_FALSE(fs::exists(s.file()));
  EXPECT_TRUE(s.events().empty());
}

TEST(capture_hiding, a_refusing_browser_window_does_not_fail_the_switch) {
  Switch s;
  s.desktop->fail_call(s.desktop->operation_count() + 1);
  const Result<bool> hidden = ad::set(*s.desktop, s.env, false);
  ASSERT_TRUE(hidden.has_value()) << hidden.error();
  EXPECT_EQ(s.protection(), (std::vector<bool>{false, true, true}));
  EXPECT_EQ(s.file_text(), hidden_file);
}

TEST(capture_hiding, a_failed_announcement_is_reported_after_the_switch) {
  Switch s;
  // Three windows switched, then the event.
  s.desktop->fail_call(s.desktop->operation_count() + 4);
  const Result<bool> hidden = ad::set(*s.desktop, s.env, false);
  ASSERT_FALSE(hidden.has_value());
  EXPECT_EQ(hidden.error(), "Failed to emit detectability change: fake failure");
  EXPECT_EQ(s.protection(), all_protected);
  EXPECT_FALSE(ad::is_detectable());
  EXPECT_EQ(s.file_text(), hidden_file);
}

TEST(capture_hiding, reading_a_changed_file_brings_the_windows_along) {
  Switch s;
  ASSERT_TRUE(ad::set(*s.desktop, s.env, false).has_value());

  // Another writer put the file back to detectable.
  test_support::write_file(s.file(), shown_file);
  EXPECT_TRUE(ad::get(*s.desktop, s.env));
  EXPECT_EQ(s.protection(), none_protected);
  EXPECT_TRUE(ad::app_icon_shown());

  // When the windows refuse what the file says, nothing moves.
  test_support::write_file(s.file(), hidden_file);
  s.desktop->fail_call(s.desktop->operation_count() + 2);
  EXPECT_TRUE(ad::get(*s.desktop, s.env));
  EXPECT_EQ(s.protection(), none_protected);
  EXPECT_TRUE(ad::is_detectable());

  // A broken file reads as detectable.
  test_support::write_file(s.file(), "{");
  EXPECT_TRUE(ad::get(*s.desktop, s.env));
}

TEST(capture_hiding, new_windows_and_the_main_window_set_up_read_memory_only) {
  Switch s;
  fs::create_directories(s.config_dir());
  test_support::write_file(s.file(), hidden_file);
  EXPECT_FALSE(ad::content_protected()) << "nothing read yet";
  EXPECT_FALSE(ad::load(s.env));
  // Another writer changes the file: memory keeps what was loaded.
  test_support::write_file(s.file(), shown_file);
  EXPECT_FALSE(ad::is_detectable());
  EXPECT_TRUE(ad::content_protected());
  // apply() touches the windows, never memory or the file.
  ASSERT_TRUE(ad::apply(*s.desktop, false).has_value());
  EXPECT_EQ(s.protection(), all_protected);
  ASSERT_TRUE(ad::apply(*s.desktop, true).has_value());
  EXPECT_EQ(s.protection(), none_protected);
  EXPECT_FALSE(ad::is_detectable());
  EXPECT_EQ(s.file_text(), shown_file);
}

TEST(capture_hiding, the_icon_is_shown_only_while_detectable_and_asked_for) {
  struct Step {
    enum { set, request } what;
    bool value;
    bool shown;
  };
  struct Case {
    const char* name;
    std::vector<Step> steps;
  };
  const Case cases[] = {
      {"hiding the windows hides the icon", {{Step::set, false, false}, {Step::set, true, true}}},
      {"asking while hidden waits for detectable",
       {{Step::set, false, false}, {Step::request, true, false}, {Step::set, true, true}}},
      {"detectable after the icon was refused keeps it hidden",
       {{Step::request, false, false},
        {Step::set, false, false},
        {Step::set, true, false},
        {Step::request, true, true}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Switch s;
    for (const Step& step : c.steps) {
      if (step.what == Step::set) {
        ASSERT_TRUE(ad::set(*s.desktop, s.env, step.value).has_value());
      } else {
        ad::request_app_icon(*s.desktop, step.value);
      }
      EXPECT_EQ(ad::app_icon_shown(), step.shown);
    }
  }
}

}  // namespace
