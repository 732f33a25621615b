// Reconciling registrations with a fake global-shortcut service on the fake
// desktop, and the shortcut commands against a temporary config folder.
#include "shortcuts/registration.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "fake_shortcuts.h"
#include "shortcuts/commands.h"
#include "support/fake_desktop.h"
#include "support/files.h"

namespace {

namespace fake = platform::desktop::fake;
namespace reg = shortcuts::registration;
namespace sc = shortcuts::config;
using shortcuts::parsing::ShortcutRegistration;

struct Registrar {
  Registrar() {
    service.service = fake_service;
    EXPECT_TRUE(desktop->create_window({.label = "main", .visible = false}).has_value());
  }
  ShortcutRegistration entry(std::string action, std::string key) {
    auto hotkey = shortcuts::parsing::parse_hotkey(key);
    EXPECT_TRUE(hotkey.has_value());
    return {std::move(action), std::move(key), *hotkey};
  }
  std::vector<reg::RegistrationFailure> reconcile(
      const std::vector<ShortcutRegistration>& entries) {
    return reg::reconcile_shortcuts(*desktop, service, registered, entries);
  }
  std::vector<std::string> events() const {
    std::vector<std::string> out;
    for (const fake::Operation& o : desktop->operations()) {
      if (o.kind == "emit") out.push_back(o.detail);
    }
    return out;
  }

  std::shared_ptr<shortcuts_test::FakeShortcuts> fake_service =
      std::make_shared<shortcuts_test::FakeShortcuts>();
  reg::ShortcutService service;
  reg::RegisteredShortcuts registered;
  std::unique_ptr<fake::FakeDesktop> desktop = fake::create({});
};

TEST(shortcut_registration, unchanged_bindings_are_left_alone_and_changes_unregister_first) {
  Registrar r;
  EXPECT_TRUE(
      r.reconcile({r.entry("toggle_window", "cmd+shift+k"), r.entry("recap", "cmd+e")}).empty());
  r.fake_service->calls.clear();
  // The combination moves from toggle_window to a custom action in one update.
  EXPECT_TRUE(r.reconcile({r.entry("custom", "cmd+shift+k"), r.entry("recap", "cmd+e")}).empty());
  const std::vector<std::string> calls = {"unregister super+shift+KeyK",
                                          "register super+shift+KeyK"};
  EXPECT_EQ(r.fake_service->calls, calls);
  const std::map<std::string, std::string> now = {{"custom", "cmd+shift+k"}, {"recap", "cmd+e"}};
  EXPECT_EQ(r.registered.snapshot(), now);
  EXPECT_TRUE(r.events().empty());
}

TEST(shortcut_registration, failures_are_isolated_reported_and_not_recorded) {
  Registrar r;
  r.fake_service->taken_elsewhere.push_back(*shortcuts::parsing::parse_hotkey("cmd+t"));
  const auto failures = r.reconcile({r.entry("a_first", "cmd+d"), r.entry("b_same", "cmd+d"),
                                     r.entry("taken", "cmd+t"), r.entry("fine", "cmd+f")});
  const std::vector<reg::RegistrationFailure> expected = {
      {"b_same", "cmd+d", "HotKey already registered: super+KeyD"},
      {"taken", "cmd+t", "HotKey already registered: super+KeyT"},
  };
  EXPECT_EQ(failures, expected);
  const std::map<std::string, std::string> now = {{"a_first", "cmd+d"}, {"fine", "cmd+f"}};
  EXPECT_EQ(r.registered.snapshot(), now);
  const std::vector<std::string> events = {
      R"(shortcut-registration-error [["b_same","cmd+d","HotKey already registered: super+KeyD"],["taken","cmd+t","HotKey already registered: super+KeyT"]])"};
  EXPECT_EQ(r.events(), events);
}

TEST(shortcut_registration, a_refused_unregistration_keeps_the_old_entry) {
  Registrar r;
  ASSERT_TRUE(r.reconcile({r.entry("toggle_window", "cmd+k")}).empty());
  r.fake_service->refuse_unregister.push_back(*shortcuts::parsing::parse_hotkey("cmd+k"));
  const auto failures = r.reconcile({r.entry("toggle_window", "cmd+j")});
  ASSERT_EQ(failures.size(), 1U);
  EXPECT_EQ(failures[0].message, "refused by the fake");
  EXPECT_EQ(r.registered.snapshot().at("toggle_window"), "cmd+k");
}

TEST(shortcut_registration, a_stored_key_that_no_longer_parses_is_reported) {
  Registrar r;
  r.registered.replace({{"old", "cmd+nonsense"}});
  const auto failures = r.reconcile({});
  ASSERT_EQ(failures.size(), 1U);
  EXPECT_TRUE(
      failures[0].message.starts_with("Previously registered shortcut could not be parsed: "));
  EXPECT_EQ(r.registered.snapshot().count("old"), 1U);
}

TEST(shortcut_registration, without_a_service_every_registration_fails_with_its_reason) {
  Registrar r;
  r.service.service.reset();
  r.service.unavailable_reason = "cannot open the display :99";
  const auto failures = r.reconcile({r.entry("a", "cmd+a")});
  ASSERT_EQ(failures.size(), 1U);
  EXPECT_EQ(failures[0].message, "cannot open the display :99");
  EXPECT_TRUE(r.registered.empty());
}

TEST(shortcut_registration, no_event_without_the_main_window) {
  Registrar r;
  ASSERT_TRUE(r.desktop->destroy_window("main").has_value());
  r.fake_service->taken_elsewhere.push_back(*shortcuts::parsing::parse_hotkey("cmd+t"));
  EXPECT_EQ(r.reconcile({r.entry("taken", "cmd+t")}).size(), 1U);
  EXPECT_TRUE(r.events().empty());
}

struct Commands : Registrar {
  test_support::TempDir home{"shortcut-commands"};
  core::env::FakeEnv env{{"XDG_CONFIG_HOME", home.path().string()}};
  shortcuts::movement::MoveWindowState moves;
  std::filesystem::path file() const {
    return home.path() / "io.brisvale.brisvale" / "shortcuts.json";
  }
  Status update(const sc::ShortcutsConfig& config) {
    return shortcuts::commands::update_shortcuts_with(*desktop, service, registered, moves, env,
                                                      config);
  }
};

sc::ShortcutsConfig with_bindings(std::map<std::string, sc::ShortcutBinding> bindings) {
  sc::ShortcutsConfig config;
  config.bindings = std::move(bindings);
  return config;
}

TEST(shortcut_commands, an_invalid_key_changes_neither_the_file_nor_the_registrations) {
  Commands c;
  ASSERT_TRUE(c.update(with_bindings({{"toggle_window", {"t", "cmd+k", true}}})).has_value());
  const std::string before = test_support::read_file(c.file());
  const Status refused = c.update(
      with_bindings({{"toggle_window", {"t", "Cmd+Shift", true}}, {"x", {"x", "cmd+x", true}}}));
  ASSERT_FALSE(refused.has_value());
  EXPECT_TRUE(
      refused.error().starts_with("Invalid shortcut 'Cmd+Shift' for action 'toggle_window': "));
  EXPECT_EQ(test_support::read_file(c.file()), before);
  EXPECT_EQ(c.registered.snapshot().size(), 1U);
}

TEST(shortcut_commands,
     only_stored_bindings_register_nothing_and_a_total_failure_still_answers_null) {
  Commands c;
  ASSERT_TRUE(c.update(with_bindings({{"recap", {"r", "cmd+e", true}}})).has_value());
  EXPECT_TRUE(shortcuts::commands::check_shortcuts_registered(
      std::shared_ptr<reg::RegisteredShortcuts>(&c.registered, [](auto*) {})));
  ASSERT_TRUE(c.update(with_bindings({{"screenshot", {"s", "cmd+1", true}},
                                      {"focus_input", {"f", "cmd+2", true}},
                                      {"audio_recording", {"a", "cmd+3", true}},
                                      {"toggle_dashboard", {"d", "cmd+4", true}}}))
                  .has_value());
  EXPECT_TRUE(c.registered.empty());

  c.fake_service->taken_elsewhere.push_back(*shortcuts::parsing::parse_hotkey("cmd+e"));
  EXPECT_TRUE(c.update(with_bindings({{"recap", {"r", "cmd+e", true}}})).has_value());
  EXPECT_TRUE(c.registered.empty());
  // The file keeps the refused binding, so the next update tries it again.
  EXPECT_NE(test_support::read_file(c.file()).find("cmd+e"), std::string::npos);
}

TEST(shortcut_commands, start_up_registers_the_file_or_waits_for_the_interface) {
  Commands c;
  EXPECT_TRUE(
      shortcuts::commands::setup_global_shortcuts(*c.desktop, c.service, c.registered, c.env)
          .has_value());
  EXPECT_TRUE(c.registered.empty());

  std::filesystem::create_directories(c.file().parent_path());
  test_support::write_file(c.file(), "{ broken");
  EXPECT_TRUE(
      shortcuts::commands::setup_global_shortcuts(*c.desktop, c.service, c.registered, c.env)
          .has_value());
  EXPECT_TRUE(c.registered.empty());

  ASSERT_TRUE(sc::save(c.file(), with_bindings({{"bad", {"b", "cmd+shift", true}}})).has_value());
  EXPECT_FALSE(
      shortcuts::commands::setup_global_shortcuts(*c.desktop, c.service, c.registered, c.env)
          .has_value());
  EXPECT_TRUE(c.registered.empty());

  ASSERT_TRUE(sc::save(c.file(), with_bindings({{"move_window", {"m", "cmd", true}}})).has_value());
  ASSERT_TRUE(
      shortcuts::commands::setup_global_shortcuts(*c.desktop, c.service, c.registered, c.env)
          .has_value());
  const std::map<std::string, std::string> moves = {{"move_window_down", "cmd+down"},
                                                    {"move_window_left", "cmd+left"},
                                                    {"move_window_right", "cmd+right"},
                                                    {"move_window_up", "cmd+up"}};
  EXPECT_EQ(c.registered.snapshot(), moves);
}

TEST(shortcut_commands, validate_and_always_on_top) {
  EXPECT_TRUE(shortcuts::commands::validate_shortcut_key("cmd+shift+m"));
  EXPECT_FALSE(shortcuts::commands::validate_shortcut_key("cmd+shift"));

  std::shared_ptr<fake::FakeDesktop> desktop = fake::create({});
  EXPECT_TRUE(shortcuts::commands::set_always_on_top(desktop, true).has_value());
  ASSERT_TRUE(desktop->create_window({.label = "main"}).has_value());
  EXPECT_TRUE(shortcuts::commands::set_always_on_top(desktop, true).has_value());
  EXPECT_TRUE(desktop->window_state("main")->always_on_top);
  desktop->fail_call(desktop->operation_count() + 1);
  const Status refused = shortcuts::commands::set_always_on_top(desktop, false);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error(), "Failed to set always on top: fake failure");
}

}  // namespace
