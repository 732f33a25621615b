#include "platform/desktop/dialog.h"

#include <mutex>
#include <stdexcept>
#include <utility>

#include "platform/desktop/desktop.h"

namespace platform::desktop::dialog {
namespace {

std::mutex override_mutex;
std::shared_ptr<Dialogs> override_dialogs;  // guarded by override_mutex

}  // namespace

std::string glob_pattern(std::string_view extension) {
  std::string out = "*.";
  for (const char c : extension) {
    const bool lower = c >= 'a' && c <= 'z';
    const bool upper = c >= 'A' && c <= 'Z';
    if (!lower && !upper) {
      // Glob specials stand for themselves inside brackets.
      if (c == '*' || c == '?' || c == '[' || c == ']') {
        out += '[';
        out += c;
        out += ']';
      } else {
        out += c;
      }
      continue;
    }
    const char low = lower ? c : static_cast<char>(c - 'A' + 'a');
    const char up = upper ? c : static_cast<char>(c - 'a' + 'A');
    out += '[';
    out += low;
    out += up;
    out += ']';
  }
  return out;
}

std::shared_ptr<Dialogs> for_desktop(std::shared_ptr<Desktop> desktop) {
  {
    std::lock_guard lock(override_mutex);
    if (override_dialogs) return override_dialogs;
  }
  return native(std::move(desktop));
}

void set_override(std::shared_ptr<Dialogs> dialogs) {
  std::lock_guard lock(override_mutex);
  override_dialogs = std::move(dialogs);
}

void FakeDialogs::push(Scripted answer) {
  std::lock_guard lock(mutex_);
  answers_.push_back(std::move(answer));
}

std::vector<FakeDialogs::Request> FakeDialogs::requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

Answer FakeDialogs::save_file(const SaveOptions& options) { return next(options); }
Answer FakeDialogs::open_file(const OpenOptions& options) { return next(options); }

Answer FakeDialogs::next(Request request) {
  Scripted answer;
  {
    std::lock_guard lock(mutex_);
    requests_.push_back(std::move(request));
    if (answers_.empty()) return error("no scripted answer");
    answer = std::move(answers_.front());
    answers_.pop_front();
  }
  if (const auto* path = std::get_if<std::filesystem::path>(&answer))
    return std::optional<std::filesystem::path>(*path);
  if (std::holds_alternative<Cancel>(answer)) return std::optional<std::filesystem::path>();
  if (const auto* failed = std::get_if<Fail>(&answer)) return error(failed->text);
  throw std::runtime_error(std::get<Throw>(answer).what);
}

}  // namespace platform::desktop::dialog
