#include "support/fake_dialogs.h"

#include <stdexcept>
#include <utility>

namespace platform::desktop::dialog {

void FakeDialogs::push(Scripted answer) {
  std::lock_guard lock(mutex_);
  answers_.push_back(std::move(answer));
}

std::vector<FakeDialogs::Request> FakeDialogs::requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

Answer FakeDialogs::save_file(const SaveOptions& options) {
  BV_ASSIGN_OR_RETURN(std::optional<std::vector<std::filesystem::path>> chosen, next(options));
  if (!chosen || chosen->empty()) return std::optional<std::filesystem::path>();
  return std::optional<std::filesystem::path>(chosen->front());
}

Answers FakeDialogs::open(const OpenOptions& options) { return next(options); }

Answers FakeDialogs::next(Request request) {
  using Paths = std::vector<std::filesystem::path>;
  Scripted answer;
  {
    std::lock_guard lock(mutex_);
    requests_.push_back(std::move(request));
    if (answers_.empty()) return error("no scripted answer");
    answer = std::move(answers_.front());
    answers_.pop_front();
  }
  if (const auto* path = std::get_if<std::filesystem::path>(&answer))
    return std::optional<Paths>(Paths{*path});
  if (const auto* paths = std::get_if<Paths>(&answer)) return std::optional<Paths>(*paths);
  if (std::holds_alternative<Cancel>(answer)) return std::optional<Paths>();
  if (const auto* failed = std::get_if<Fail>(&answer)) return error(failed->text);
  throw std::runtime_error(std::get<Throw>(answer).what);
}

}  // namespace platform::desktop::dialog
