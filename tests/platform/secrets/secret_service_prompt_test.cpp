// Storing into a Secret Service that is not ready, against a real GNOME Keyring on
// a private bus whose prompts the keyring's own prompter (gcr-prompter) shows on a
// private X display: each case runs in a child process with a keyring and a display
// of its own, and a script answers the dialog with xdotool as a user would (types a
// password, presses Escape). Without a display for the prompter every prompt fails
// at once.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <thread>

#include "keyring_session.h"
#include "platform/secrets/secrets.h"
#include "support/files.h"

namespace {

using platform::secrets::Error;
using test_support::command_output;

const std::string no_collection_text =
    "Couldn't access platform secure storage: there is no default keyring and none was created. "
    "Create one (for example in Passwords and Keys) and make it the default, then sign in again.";
const std::string locked_text =
    "Couldn't access platform secure storage: the keyring is locked. Unlock it (for example in "
    "Passwords and Keys), then sign in again.";

// Waits (up to 20 s) for the prompter's dialog, focuses it and sends `keys` (an
// xdotool command line). Exit status 0 once answered.
std::string answer_prompt(const std::string& keys) {
  return command_output(
      "for i in $(seq 200); do "
      "  w=$(xdotool search --onlyvisible --class gcr-prompter 2>/dev/null | head -n 1); "
      "  if [ -n \"$w\" ]; then xdotool windowfocus --sync \"$w\"; " + keys + "; exit 0; fi; "
      "  sleep 0.1; "
      "done; exit 1");
}

TEST(secret_service_prompts, the_service_creates_the_default_keyring_through_its_prompt) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const auto child = [] {
    if (keyring_test::start({.login = false, .prompter_display = true})) std::exit(2);
    std::string answered;
    std::thread answer([&] {
      answered = answer_prompt(
          "xdotool type --delay 10 'pass word 1'; xdotool key Tab; "
          "xdotool type --delay 10 'pass word 1'; xdotool key Return");
    });
    auto store = platform::secrets::secret_service();
    const auto written = store->set("bv.prompt", "token", "value-1");
    answer.join();
    if (!answered.empty()) std::exit(3);
    if (!written.has_value()) std::exit(4);
    if (store->get("bv.prompt", "token") != "value-1") std::exit(5);
    // The new keyring is the default one: a later item goes in without a prompt.
    if (!store->set("bv.prompt", "second", "value-2").has_value()) std::exit(6);
    if (command_output("secret-tool lookup service bv.prompt account second") != "value-2") {
      std::exit(7);
    }
    std::exit(0);
  };
  EXPECT_EXIT(child(), ::testing::ExitedWithCode(0), "");
}

// The user cancels the creation, or no prompt can be shown: nothing is stored and
// the text says what to do.
TEST(secret_service_prompts, no_default_keyring_and_no_answer_says_what_to_create) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  struct Case {
    const char* name;
    bool display;
  };
  for (const Case c : {Case{"cancelled", true}, Case{"no prompter", false}}) {
    SCOPED_TRACE(c.name);
    const auto child = [&c] {
      if (keyring_test::start({.login = false, .prompter_display = c.display})) std::exit(2);
      std::thread answer;
      if (c.display) answer = std::thread([] { (void)answer_prompt("xdotool key Escape"); });
      auto store = platform::secrets::secret_service();
      const auto written = store->set("bv.prompt", "token", "value");
      if (answer.joinable()) answer.join();
      if (written != std::unexpected(Error{Error::Kind::unavailable, no_collection_text})) {
        std::exit(3);
      }
      if (store->get("bv.prompt", "token").error().kind != Error::Kind::not_found) std::exit(4);
      std::exit(0);
    };
    EXPECT_EXIT(child(), ::testing::ExitedWithCode(0), "");
  }
}

// A locked keyring is unlocked through the service's prompt when something is
// stored; refused, the text says to unlock it.
TEST(secret_service_prompts, a_locked_keyring_is_unlocked_through_its_prompt) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  struct Case {
    const char* name;
    const char* keys;
    bool stored;
  };
  for (const Case c : {Case{"unlocked", "xdotool type --delay 10 'login pw'; xdotool key Return", true},
                       Case{"refused", "xdotool key Escape", false}}) {
    SCOPED_TRACE(c.name);
    const auto child = [&c] {
      if (keyring_test::start(
              {.login = true, .login_password = "login pw", .prompter_display = true})) {
        std::exit(2);
      }
      auto store = platform::secrets::secret_service();
      if (!store->set("bv.locked", "a", "1").has_value()) std::exit(3);
      if (command_output("gdbus call --session --dest org.freedesktop.secrets --object-path "
                         "/org/freedesktop/secrets --method org.freedesktop.Secret.Service.Lock "
                         "\"['/org/freedesktop/secrets/collection/login']\"")
              .find("<exit status") != std::string::npos) {
        std::exit(4);
      }
      // Reading asks no one.
      if (store->get("bv.locked", "a") !=
          std::unexpected(Error{Error::Kind::unavailable, locked_text})) {
        std::exit(5);
      }
      std::thread answer([&c] { (void)answer_prompt(c.keys); });
      const auto written = store->set("bv.locked", "b", "2");
      answer.join();
      if (c.stored) {
        if (!written.has_value() || store->get("bv.locked", "b") != "2") std::exit(6);
      } else if (written != std::unexpected(Error{Error::Kind::unavailable, locked_text})) {
        std::exit(7);
      }
      std::exit(0);
    };
    EXPECT_EXIT(child(), ::testing::ExitedWithCode(0), "");
  }
}

}  // namespace
