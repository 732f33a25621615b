// A private Secret Service for one test program: its own D-Bus session bus
// (dbus-daemon) and an unlocked GNOME Keyring whose files live in a temporary
// folder, so tests never touch the user's keyring and parallel test programs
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

// Nothing when the keyring is up, else why it could not start (for GTEST_SKIP).
std::optional<std::string> start();

// Skips the current test, with the reason, when the keyring cannot start.
#define BV_REQUIRE_KEYRING()                                                        \
  do {                                                                              \
    if (const std::optional<std::string> why = ::keyring_test::start()) {           \
      GTEST_SKIP() << "GNOME Keyring could not be started for this test: " << *why; \
    }                                                                               \
  } while (false)

}  // namespace keyring_test
