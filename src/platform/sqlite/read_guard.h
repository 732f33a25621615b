// Bounds for running one untrusted read-only statement on a connection that
// other readers share: the guard switches the connection to query-only mode
// (and fails when that cannot be confirmed), lets statements prepared while it
// is installed do nothing but read tables and call harmless functions, caps the
// size of any one value, and interrupts a statement that runs past a deadline
// or a work budget, so the caller's lock on the connection is given back soon.
//
// Threads and blocking: install() and the destructor run SQL on the
// connection, so they belong to the thread using it (a blocking-pool worker).
// The progress check runs inside the library on that same thread.
//
// Ownership: the guard refers to the connection's shared state and must be
// destroyed before the connection is used for anything else; the destructor
// removes the authorizer and the progress check and restores the length limit.
// Query-only mode stays on afterwards.
//
// Failure: install() returns the library's message when query-only mode cannot
// be set; a statement stopped by the guard fails its step with the library's
// "interrupted", and stop_reason() then says why.
#pragma once
#include <chrono>
#include <cstdint>
#include <memory>

#include "core/clock.h"
#include "core/result.h"
#include "platform/sqlite/sqlite.h"

namespace platform::sqlite {

struct ReadLimits {
  // Wall time a statement may run, counted from install().
  std::chrono::milliseconds time_limit{5'000};
  // Virtual-machine work a statement may do, in units of
  // `instructions_per_check` instructions; deterministic, unlike the deadline.
  std::uint64_t max_checks = 200'000;
  int instructions_per_check = 1'000;
  // Largest string or blob any expression may build (randomblob, printf,
  // group_concat ...), so a statement cannot exhaust memory.
  int max_value_bytes = 16 * 1024 * 1024;
  // Measures the deadline. Must outlive the guard.
  const core::clock::Clock* clock = &core::clock::system_clock();
};

enum class StopReason { none, deadline, work_budget };

class ReadGuard {
 public:
  static Result<ReadGuard> install(Connection& connection, const ReadLimits& limits = {});

  ReadGuard(ReadGuard&&) noexcept;
  ReadGuard& operator=(ReadGuard&&) = delete;
  ~ReadGuard();

  // Why the guard interrupted the running statement, if it did.
  StopReason stop_reason() const;

 private:
  struct Impl;
  explicit ReadGuard(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace platform::sqlite
