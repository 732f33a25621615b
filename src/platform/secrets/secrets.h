// Secret items: small named texts kept outside the application's own files, each
// addressed by a service name and an account (item) name. Three stores offer
// the same three operations:
//   secret_service()       the desktop's Secret Service (GNOME Keyring, KeePassXC
//                          ...) through libsecret, in the default collection
//   open_file_store(path)  the development store: one JSON file in a private
//                          folder (file_store.h)
//   fake::FakeStore        in memory, for tests (tests/support/fake_store.h)
// Which one a caller uses is the caller's decision.
//
// Threads: every call may be made from any thread; each back end serialises its
// own calls. Every call blocks until the store has answered (a D-Bus round trip,
// a file read or write), so call from a worker or a task that may block, never
// from the main loop.
//
// Failure: an Error says what kind of failure it is, so callers decide on the kind
// (an absent item is an ordinary outcome) and show the text, which is the
// back end's own wording:
//   Secret Service   not_found   "No matching entry found in secure storage"
//                    unavailable "Couldn't access platform secure storage: {}"
//                    failure     "Platform secure storage failure: {}"
//                    not_text    "Password cannot be UTF-8 encoded"
//   file store       not_found   "no entry"
//                    failure     the system's reason, naming the path
// Reading from the Secret Service never asks the user anything. Storing into it
// may: with no default collection the service is asked to create one, and a
// locked one to unlock, each through the service's own prompt; when the user
// cancels it or it cannot be shown, the store answers unavailable with a text that
// says in plain words what to create, unlock or install.
#pragma once
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

namespace platform::secrets {

struct Error {
  enum class Kind : std::uint8_t {
    not_found,    // no item at this address
    unavailable,  // the store cannot be used at all right now
    failure,      // the store answered with an error
    not_text,     // the item holds bytes that are not UTF-8
  };
  Kind kind = Kind::failure;
  std::string text;

  bool operator==(const Error&) const = default;
};

template <class T>
using Outcome = std::expected<T, Error>;

class Store {
 public:
  virtual ~Store() = default;

  // The item's value.
  virtual Outcome<std::string> get(std::string_view service, std::string_view account) = 0;
  // Creates the item or replaces its value.
  virtual Outcome<void> set(std::string_view service, std::string_view account,
                            std::string_view value) = 0;
  // Deletes the item; Kind::not_found when there was none.
  virtual Outcome<void> remove(std::string_view service, std::string_view account) = 0;
};

// The process's Secret Service connection, made at its first use and shared.
std::shared_ptr<Store> secret_service();

// Items kept in the development store file at `path` (file_store.h).
std::shared_ptr<Store> open_file_store(std::filesystem::path path);

}  // namespace platform::secrets
