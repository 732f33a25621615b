// An in-memory copy of the vector table for the vector leg's full scan.
//
// The leg wants the k vectors of the whole store nearest to a query by cosine
// distance. Scanning vec0 reads every chunk through the encrypted file; the
// mirror holds the same vectors in memory and finds the same k in the same
// order: each distance is computed the way vec0 computes it (one float sum in
// dimension order, the norms combined in double), and equal distances keep
// vec0's order (earlier chunk first, within a chunk the later offset first).
//
// Every writer of vec_conversations tells the mirror what it wrote
// (put/erase) inside a WriteScope; a scope that ends without commit() (a failed
// or rolled-back transaction) marks the mirror stale, and the next search
// loads it again from the table. A mirror made under another store generation
// is never used: it is loaded again for the open store. The last answer is
// kept: the same query and k on unchanged vectors (the two lanes of one
// retrieval ask the same question) is answered without another scan.
//
// Threads: every call needs the shared connection's lock held by the caller.
#pragma once
#include <cstdint>
#include <span>
#include <vector>

#include "core/result.h"
#include "platform/sqlite/sqlite.h"
#include "rag/storage.h"

namespace rag::vec_mirror {

struct Nearest {
  std::int64_t rowid = 0;
  float distance = 0.0F;
};

// The vector just written at `rowid` (its slot is read from vec0's rowid table).
Status put(storage::ConnectionLock& lock, std::int64_t rowid, std::span<const float> embedding);
// The vector at `rowid` was deleted (no-op when there was none).
void erase(std::int64_t rowid);
// Forgets everything; the next search loads the table again.
void invalidate();

// Brackets one write transaction; unless commit() is called the mirror goes stale.
class WriteScope {
 public:
  WriteScope() = default;
  WriteScope(const WriteScope&) = delete;
  WriteScope& operator=(const WriteScope&) = delete;
  ~WriteScope();
  void commit() { committed_ = true; }

 private:
  bool committed_ = false;
};

// The k nearest vectors of the store under `generation`, nearest first, equal
// distances in vec0's order. Loads the mirror when it is stale.
Result<std::vector<Nearest>> nearest(platform::sqlite::Connection& connection,
                                     std::uint64_t generation, std::span<const float> query,
                                     std::uint64_t k);

}  // namespace rag::vec_mirror
