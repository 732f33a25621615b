// The one way mode-file storage reaches the retrieval store's shared
// connection: lock_conn() opens the store for whoever is signed in when it is
// closed, then hands out the held lock with the connection present. The lock
// is released when the guard goes; a guard dropped by an exception releases it
// the same way and any transaction guard inside rolls back, so no failure
// leaves the connection unusable.
//
// Long jobs (ingest, the re-parse sweep, the folder indexer) run inside a
// JobScope made from begin_job(): the store generation they began under. Within
// the scope lock_conn() refuses once the store was reset or reopened since (a
// sign-out or a switch of user), so work of one session never writes another
// user's rows; it also never reopens a closed store.
//
// Threads: any thread; every call blocks on the mutex and the file, so call from
// blocking-pool workers. A JobScope belongs to the thread that made it.
#pragma once
#include <cstdint>
#include <string_view>

#include "core/result.h"
#include "rag/storage.h"

namespace mode_files::storage {

using Guard = rag::storage::ConnectionLock;

inline constexpr std::string_view not_initialized_text =
    "RAG DB not initialized \xE2\x80\x94 call init_rag before mode-file operations";
inline constexpr std::string_view session_changed_text =
    "RAG DB session changed \xE2\x80\x94 this job began for an earlier session";

// The store generation a job began under.
struct JobTicket {
  std::uint64_t generation = 0;
};

// Opens the store when needed (as lock_conn does) and names its generation.
Result<JobTicket> begin_job();

// Binds the calling thread's lock_conn() calls to `ticket` while it lives.
class JobScope {
 public:
  explicit JobScope(JobTicket ticket);
  ~JobScope();
  JobScope(const JobScope&) = delete;
  JobScope& operator=(const JobScope&) = delete;

 private:
  const JobTicket* previous_;
  JobTicket ticket_;
};

// Makes the calling thread's lock_conn() calls answer not_initialized_text
// instead of opening a closed store, while it lives (the main thread must never
// run the store's opening).
class NoOpenScope {
 public:
  NoOpenScope();
  ~NoOpenScope();
  NoOpenScope(const NoOpenScope&) = delete;
  NoOpenScope& operator=(const NoOpenScope&) = delete;

 private:
  bool previous_;
};

// The held guard with the connection present. Errors: the store opening's text
// ("Unauthorized" when nobody is signed in), not_initialized_text, or inside a
// JobScope session_changed_text.
Result<Guard> lock_conn();

// "PRAGMA synchronous=NORMAL;" for the connection's life. Error: "set
// synchronous=NORMAL: {}".
Status set_synchronous_normal();
// "PRAGMA wal_checkpoint(TRUNCATE)". Error: "WAL checkpoint: {}".
Status wal_checkpoint();

}  // namespace mode_files::storage
