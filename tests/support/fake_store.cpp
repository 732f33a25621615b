#include "support/fake_store.h"

namespace platform::secrets::fake {
namespace {

constexpr std::string_view not_found_text = "No matching entry found in secure storage";

}  // namespace

Outcome<std::string> FakeStore::get(std::string_view service, std::string_view account) {
  if (std::optional<Error> failure = begin("get", service, account)) {
    return std::unexpected(std::move(*failure));
  }
  std::lock_guard lock(mutex_);
  const auto it = items_.find({std::string(service), std::string(account)});
  if (it == items_.end()) {
    return std::unexpected(Error{Error::Kind::not_found, std::string(not_found_text)});
  }
  return it->second;
}

Outcome<void> FakeStore::set(std::string_view service, std::string_view account,
                             std::string_view value) {
  if (std::optional<Error> failure = begin("set", service, account)) {
    return std::unexpected(std::move(*failure));
  }
  std::lock_guard lock(mutex_);
  items_[{std::string(service), std::string(account)}] = std::string(value);
  return {};
}

Outcome<void> FakeStore::remove(std::string_view service, std::string_view account) {
  if (std::optional<Error> failure = begin("remove", service, account)) {
    return std::unexpected(std::move(*failure));
  }
  std::lock_guard lock(mutex_);
  if (items_.erase({std::string(service), std::string(account)}) == 0) {
    return std::unexpected(Error{Error::Kind::not_found, std::string(not_found_text)});
  }
  return {};
}

void FakeStore::fail_call(std::size_t call, Error error, FailMode mode) {
  std::lock_guard lock(mutex_);
  fail_operation_.reset();
  fail_at_ = call;
  fail_mode_ = mode;
  fail_error_ = std::move(error);
}

void FakeStore::fail_next(Error error, FailMode mode) {
  std::size_t next = 0;
  {
    std::lock_guard lock(mutex_);
    next = calls_.size() + 1;
  }
  fail_call(next, std::move(error), mode);
}

void FakeStore::fail_operation(std::string operation, Error error, FailMode mode) {
  std::lock_guard lock(mutex_);
  fail_at_.reset();
  fail_operation_ = std::move(operation);
  fail_mode_ = mode;
  fail_error_ = std::move(error);
}

void FakeStore::stop_failing() {
  std::lock_guard lock(mutex_);
  fail_at_.reset();
  fail_operation_.reset();
}

void FakeStore::put(std::string service, std::string account, std::string value) {
  std::lock_guard lock(mutex_);
  items_[{std::move(service), std::move(account)}] = std::move(value);
}

std::optional<std::string> FakeStore::peek(std::string_view service,
                                           std::string_view account) const {
  std::lock_guard lock(mutex_);
  const auto it = items_.find({std::string(service), std::string(account)});
  if (it == items_.end()) return std::nullopt;
  return it->second;
}

std::map<std::pair<std::string, std::string>, std::string> FakeStore::items() const {
  std::lock_guard lock(mutex_);
  return items_;
}

std::vector<Call> FakeStore::calls() const {
  std::lock_guard lock(mutex_);
  return calls_;
}

std::size_t FakeStore::call_count() const {
  std::lock_guard lock(mutex_);
  return calls_.size();
}

std::size_t FakeStore::count(std::string_view operation) const {
  std::lock_guard lock(mutex_);
  std::size_t n = 0;
  for (const Call& call : calls_) n += call.operation == operation ? 1U : 0U;
  return n;
}

std::optional<Error> FakeStore::begin(std::string_view operation, std::string_view service,
                                      std::string_view account) {
  std::lock_guard lock(mutex_);
  calls_.push_back(Call{std::string(operation), std::string(service), std::string(account)});
  const std::size_t number = calls_.size();
  if (fail_operation_.has_value()) {
    if (*fail_operation_ != operation) return std::nullopt;
    if (fail_mode_ == FailMode::once) fail_operation_.reset();
    return fail_error_;
  }
  if (!fail_at_.has_value() || number < *fail_at_) return std::nullopt;
  if (fail_mode_ == FailMode::once && number != *fail_at_) return std::nullopt;
  return fail_error_;
}

}  // namespace platform::secrets::fake
