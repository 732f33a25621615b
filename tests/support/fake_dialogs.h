// Scripted file panels for tests: installed with dialog::ScopedOverride, they
// answer paths, cancels, error texts or a thrown exception in the order pushed,
// for either panel, and record every request.
#pragma once
#include <deque>
#include <filesystem>
#include <mutex>
#include <string>
#include <variant>
#include <vector>

#include "platform/desktop/dialog.h"

namespace platform::desktop::dialog {

// Answers are taken in order; when none is left the panel answers "no scripted
// answer". Thread-safe.
class FakeDialogs final : public Dialogs {
 public:
  struct Cancel {};
  struct Fail {
    std::string text;
  };
  struct Throw {
    std::string what;
  };
  // A path, several paths (an open panel's choice; a save panel answers their
  // first), a cancel, an error answer, or an exception thrown from the call (as a
  // failing native layer would, to exercise the callers' task boundaries).
  using Scripted =
      std::variant<std::filesystem::path, std::vector<std::filesystem::path>, Cancel, Fail, Throw>;
  // One request as it arrived.
  using Request = std::variant<SaveOptions, OpenOptions>;

  void push(Scripted answer);
  std::vector<Request> requests() const;

  Answer save_file(const SaveOptions& options) override;
  Answers open(const OpenOptions& options) override;

 private:
  Answers next(Request request);
  mutable std::mutex mutex_;
  std::deque<Scripted> answers_;   // guarded by mutex_
  std::vector<Request> requests_;  // guarded by mutex_
};

}  // namespace platform::desktop::dialog
