// The in-memory fake of secrets::Store, for tests of the modules above it. It keeps
// items in a map, answers absent items with Kind::not_found ("No matching entry
// found in secure storage", the Secret Service wording), records every call in
// order, and can fail the N-th call (counted from 1 over all calls), or the next
// call of one operation, once or from then on, with an error of the test's choice.
//
// Thread-safe: one mutex guards the items, the record and the failure plan.
#pragma once
#include <cstddef>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/secrets/secrets.h"

namespace platform::secrets::fake {

enum class FailMode { once, from_then_on };

// One call as the fake received it.
struct Call {
  std::string operation;  // "get", "set" or "remove"
  std::string service;
  std::string account;
  bool operator==(const Call&) const = default;
};

class FakeStore final : public Store {
 public:
  Outcome<std::string> get(std::string_view service, std::string_view account) override;
  Outcome<void> set(std::string_view service, std::string_view account,
                    std::string_view value) override;
  Outcome<void> remove(std::string_view service, std::string_view account) override;

  // Call number `call` (counted from 1 over every call received) fails with
  // `error`; with from_then_on every later call fails too.
  void fail_call(std::size_t call, Error error, FailMode mode = FailMode::once);
  // The next call fails (and, from_then_on, every later one).
  void fail_next(Error error, FailMode mode = FailMode::once);
  // The next call of `operation` ("get", "set" or "remove") fails (and,
  // from_then_on, every later call of it); other operations go through.
  void fail_operation(std::string operation, Error error, FailMode mode = FailMode::once);
  void stop_failing();

  // Test access to the content, bypassing the record and the failure plan.
  void put(std::string service, std::string account, std::string value);
  std::optional<std::string> peek(std::string_view service, std::string_view account) const;
  // Every item, keyed by (service, account).
  std::map<std::pair<std::string, std::string>, std::string> items() const;

  std::vector<Call> calls() const;
  std::size_t call_count() const;
  // How many calls of `operation` ("get", ...) were made.
  std::size_t count(std::string_view operation) const;

 private:
  // Records the call and answers the planned failure, if this call has one.
  std::optional<Error> begin(std::string_view operation, std::string_view service,
                             std::string_view account);

  mutable std::mutex mutex_;
  std::map<std::pair<std::string, std::string>, std::string> items_;  // guarded by mutex_
  std::vector<Call> calls_;                                           // guarded by mutex_
  std::optional<std::size_t> fail_at_;                                // guarded by mutex_
  std::optional<std::string> fail_operation_;                         // guarded by mutex_
  FailMode fail_mode_ = FailMode::once;                               // guarded by mutex_
  Error fail_error_;                                                  // guarded by mutex_
};

}  // namespace platform::secrets::fake
