// An in-memory copy of the stored vectors of one model's space, for the vector
// leg's full scan.
//
// The leg wants the k vectors of the whole store nearest to a query by cosine
// distance. Scanning vec0 reads every chunk through the encrypted file (several
// seconds at half a million vectors) and its floats would take 1.5 KB a vector
// in memory. The mirror keeps each vector as a 4-bit code instead (a vector's
// values mapped onto 16 steps between its least and greatest value, 204 bytes
// with the step, the least value and the exact sum of squares), read at the
// first search from the store's table of codes, which every vector write keeps
// (rag/vec_codes.h). The scan ranks by the codes' approximate distances; the
// leg then computes the exact distance of the candidates it keeps from their
// stored floats (exact_distance, the way vec0 computes it) and orders them by
// that, equal distances in vec0's order (earlier chunk first, within a chunk
// the later offset first).
//
// Every writer of vectors tells the mirror what it wrote (put/erase) inside a
// WriteScope; a scope that ends without commit() (a failed or rolled-back
// transaction) marks the mirror stale, and the next search loads it again from
// the table. A mirror made under another store generation or for another space
// is never used: it is loaded again. The last answer is kept: the same query
// and k on unchanged vectors (the two lanes of one retrieval ask the same
// question) is answered without another scan.
//
// Threads: every call but encode and exact_distance needs the shared
// connection's lock held by the caller.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "core/result.h"
#include "platform/sqlite/sqlite.h"

namespace rag::vec_mirror {

// A vector's code: its least value, its step and its sum of squares (32-bit
// floats, little-endian), then 192 bytes of 4-bit steps: byte j holds value j in
// its low half and value j + 192 in its high half.
inline constexpr std::size_t code_bytes = 12 + 192;
using Code = std::array<std::uint8_t, code_bytes>;

// The code of a 384-value vector.
Code encode(std::span<const float> vector);
// The cosine distance between `a` and `b` as vec0 computes it: the dot product
// and both sums of squares as 32-bit float sums in dimension order, their
// square roots and the quotient in double, the distance narrowed to float.
float exact_distance(std::span<const float> a, std::span<const float> b);
// The distance the scan ranks `code` by for `query` (the query in 8-bit steps
// against the code's 4-bit ones); `plain` forces the code path without AVX2,
// whose sums are the same.
float approximate_distance(std::span<const float> query, const Code& code, bool plain = false);
// The rank vec0 gives equal distances, from a vector's chunk and offset.
std::uint64_t place(std::int64_t chunk, std::int64_t offset);

struct Candidate {
  std::int64_t rowid = 0;
  float distance = 0.0F;  // the codes' approximate distance
  std::uint64_t place = 0;
};

// The vector at `rowid` is now `code` in space `space` (applied only to a
// loaded mirror of that space).
void put(std::int64_t rowid, std::uint64_t place, std::int64_t space, const Code& code);
// The vector at `rowid` was deleted or left the space (no-op when there was none).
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

// The k vectors of `space` nearest to `query` by the codes, nearest first,
// equal distances in vec0's order. Loads the mirror when it is stale.
Result<std::vector<Candidate>> nearest(platform::sqlite::Connection& connection,
                                       std::uint64_t generation, std::int64_t space,
                                       std::span<const float> query, std::uint64_t k);

// The bytes the mirror holds now (its arrays and its rowid map).
std::size_t memory_bytes();

}  // namespace rag::vec_mirror
