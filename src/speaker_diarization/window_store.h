// The clusterer's store of window embeddings: the embeddings of confidently
// labelled segments of at least 2 s, by seq, that the refinement pass groups.
// Each is kept as given (for the centroids of a split) and unit-length, made
// once on entry, so the pass's cosines are plain dot products.
//
// At most `capacity` entries; past that the smallest seq goes. Seqs arrive in
// increasing order, so the entries form one sorted run: adding the next seq
// and evicting the smallest cost O(1) (amortised), a lookup a binary search,
// and a walk that looks seqs up in increasing order searches forward from
// where it left off (`find_from`). Single-threaded, like the clusterer.
#pragma once
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "speaker_diarization/cluster_bank.h"

namespace speaker_diarization::clustering {

struct StoredWindow {
  Embedding embedding;       // as given
  std::vector<float> unit;   // unit length; all zeros for a zero vector
  std::uint64_t serial = 0;  // names this content for good: every put takes the next one
};

class WindowStore {
 public:
  explicit WindowStore(std::size_t capacity);

  // Stores `embedding` under `seq`, replacing an entry of the same seq; then
  // evicts the smallest seq while more than the capacity are held.
  void put(std::uint64_t seq, std::span<const float> embedding);

  // Removes `seq`'s entry; false when there is none.
  bool erase(std::uint64_t seq);

  // `seq`'s entry, or null.
  const StoredWindow* find(std::uint64_t seq) const;

  // The same, starting from `hint` (a position from an earlier call, 0 at
  // first) and leaving there the position after the last match, so a walk
  // over increasing seqs costs about twice the logarithm of each stride. Any
  // hint gives the right answer; a seq below the hint falls back to a binary
  // search.
  const StoredWindow* find_from(std::uint64_t seq, std::size_t& hint) const;

  // The same, trying `position` first (where an earlier call left `seq`'s
  // entry; any value is safe) and leaving there the entry's position. A
  // position stays right while entries only come above the largest seq and
  // leave from the bottom, so a lookup repeated from pass to pass costs one
  // comparison.
  const StoredWindow* find_at(std::uint64_t seq, std::uint64_t& position) const;

  bool contains(std::uint64_t seq) const { return find(seq) != nullptr; }
  std::size_t size() const { return seqs_.size() - head_; }

  // The smallest and the largest stored seq; 0 when empty.
  std::uint64_t smallest() const { return size() == 0 ? 0 : seqs_[head_]; }
  std::uint64_t largest() const { return size() == 0 ? 0 : seqs_.back(); }

  // Changes whenever an entry is erased, or one is put that is not above
  // every stored seq. While it stays the same, entries only came above the
  // largest seq and left from the bottom: a seq found stored earlier still is
  // exactly when it is not below smallest(), and a seq found missing earlier
  // still is unless it was above largest() then.
  std::uint64_t generation() const { return generation_; }

 private:
  std::size_t lower_bound(std::uint64_t seq, std::size_t from) const;
  void drop_front();

  std::size_t capacity_;
  // Entries [head_, end) are live, sorted by seq; the ones before head_ are
  // evicted and compacted away once they are half the vector.
  std::vector<std::uint64_t> seqs_;
  std::vector<StoredWindow> windows_;
  std::size_t head_ = 0;
  std::uint64_t compacted_ = 0;  // entries cut from the front of the vectors so far
  std::uint64_t next_serial_ = 1;
  std::uint64_t generation_ = 0;
};

}  // namespace speaker_diarization::clustering
