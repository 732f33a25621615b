// A private Secret Service for one test program: its own D-Bus session bus
// (dbus-daemon) and a GNOME Keyring whose files live in a temporary folder, so tests never touch the user's keyring and parallel test programs
// never see each other's items. Started at the first call of start(), which also
// points this process (and the commands it runs, such as secret-tool) at the bus;
// both daemons are stopped by their process ids when the program exits.
//
// Call start() before anything in the process talks to the Secret Service:
// libsecret binds to the session bus at its first use.
#pragma once
#include <optional>
#include <string>

namespace keyring_test {

struct Options {
  // The keyring starts with an unlocked "login" collection as the default one, as
  // after a desktop login; without it there is no default collection.
  bool login = true;
  // The login keyring's password.
  std::string login_password;
  // A private X display (Xvfb) that this process and the services the bus starts
  // use, so the keyring's prompter (gcr-prompter) shows its dialogs there. Without
  // it the bus hands its services no display: no prompt can be shown and every
  // prompt fails at once.
  bool prompter_display = false;
};

// Nothing when the keyring is up, else why it could not start (for GTEST_SKIP).
// The first call's options hold for the whole process.
std::optional<std::string> start(const Options& options = {});

// Skips the current test, with the reason, when the keyring cannot start.
#define BV_REQUIRE_KEYRING(...)                                                     \
  do {                                                                              \
    if (const std::optional<std::string> why = ::keyring_test::start(__VA_ARGS__)) { \
      GTEST_SKIP() << "GNOME Keyring could not be started for this test: " << *why; \
    }                                                                               \
  } while (false)

}  // namespace keyring_test
