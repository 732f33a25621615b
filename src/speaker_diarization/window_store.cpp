/*
 * Keeps the windows in two parallel vectors sorted by seq, where evicted entries linger before
 * head_ until a cut removes them. put() appends when the seq is the largest, otherwise replaces or
 * inserts in place, and then evicts through drop_front(), which erase() also uses for the first
 * live entry. The lookups fall back on lower_bound() and differ in the guess they try first. The
 * pointers they return lead into windows_, so a later put() or erase() can invalidate them.
 */
#include "speaker_diarization/window_store.h"

#include <algorithm>

#include "speaker_diarization/refinement.h"

namespace speaker_diarization::clustering {

WindowStore::WindowStore(std::size_t capacity) : capacity_(capacity) {}

std::size_t WindowStore::lower_bound(std::uint64_t seq, std::size_t from) const {
  const auto begin = seqs_.begin() + static_cast<std::ptrdiff_t>(from);
  // The result is an index into the whole vector, not one relative to `from`; it is seqs_.size()
  // when every entry searched is below `seq`.
  return static_cast<std::size_t>(std::lower_bound(begin, seqs_.end(), seq) - seqs_.begin());
}

void WindowStore::put(std::uint64_t seq, std::span<const float> embedding) {
  StoredWindow window{.embedding = Embedding(embedding.begin(), embedding.end()),
                      .unit = unit_length(embedding),
                      .serial = next_serial_++};
  if (size() == 0 || seqs_.back() < seq) {
    seqs_.push_back(seq);
    windows_.push_back(std::move(window));
  } else {
    ++generation_;
    // The last seq is at least `seq` here, so the search ends on a real entry and seqs_[at] needs
    // no end check.
    const std::size_t at = lower_bound(seq, head_);
    if (seqs_[at] == seq) {
      windows_[at] = std::move(window);
    } else {
      seqs_.insert(seqs_.begin() + static_cast<std::ptrdiff_t>(at), seq);
      windows_.insert(windows_.begin() + static_cast<std::ptrdiff_t>(at), std::move(window));
    }
  }
  while (size() > capacity_) drop_front();
}

void WindowStore::drop_front() {
  windows_[head_] = {};
  ++head_;
  // With 5 entries the cut comes at the third eviction (3 * 2 >= 5) and moves the 2 left. A cut
  // never moves more entries than it removes, which keeps evictions O(1) amortised.
  if (head_ * 2 >= seqs_.size()) {
    const auto cut = static_cast<std::ptrdiff_t>(head_);
    seqs_.erase(seqs_.begin(), seqs_.begin() + cut);
    windows_.erase(windows_.begin(), windows_.begin() + cut);
    head_ = 0;
    compacted_ += static_cast<std::uint64_t>(cut);
  }
}

bool WindowStore::erase(std::uint64_t seq) {
  const std::size_t at = lower_bound(seq, head_);
  if (at == seqs_.size() || seqs_[at] != seq) return false;
  ++generation_;
  if (at == head_) {
    drop_front();
  } else {
    seqs_.erase(seqs_.begin() + static_cast<std::ptrdiff_t>(at));
    windows_.erase(windows_.begin() + static_cast<std::ptrdiff_t>(at));
  }
  return true;
}

const StoredWindow* WindowStore::find(std::uint64_t seq) const {
  std::size_t hint = head_;
  return find_from(seq, hint);
}

// A position counts entries from the first ever held, so cutting evicted
// entries from the front of the vectors leaves it right.
const StoredWindow* WindowStore::find_at(std::uint64_t seq, std::uint64_t& position) const {
  // A position below compacted_ names an entry already cut, and the subtraction would wrap around.
  if (position >= compacted_) {
    const auto at = static_cast<std::size_t>(position - compacted_);
    if (at >= head_ && at < seqs_.size() && seqs_[at] == seq) return &windows_[at];
  }
  const std::size_t at = lower_bound(seq, head_);
  if (at == seqs_.size() || seqs_[at] != seq) return nullptr;
  position = compacted_ + at;
  return &windows_[at];
}

const StoredWindow* WindowStore::find_from(std::uint64_t seq, std::size_t& hint) const {
  std::size_t at = std::max(hint, head_);
  if (at >= seqs_.size() || seqs_[at] > seq) {
    at = lower_bound(seq, head_);
  } else if (seqs_[at] < seq) {
    // Galloping forward (steps of 1, 2, 4, ... while still below `seq`),
    // then a binary search within the last step: about twice the logarithm
    // of the distance from the hint.
    std::size_t step = 1;
    // From index 0 towards a seq at index 6, `at` goes to 1 and then 3; index 7 is not below
    // `seq`, so the search covers 4 to 6. Should all of those be below, it lands on 7, which is
    // right too.
    while (at + step < seqs_.size() && seqs_[at + step] < seq) {
      at += step;
      step *= 2;
    }
    const auto begin = seqs_.begin();
    const auto end = begin + static_cast<std::ptrdiff_t>(std::min(at + step, seqs_.size()));
    at = static_cast<std::size_t>(
        std::lower_bound(begin + static_cast<std::ptrdiff_t>(at + 1), end, seq) - begin);
  }
  if (at == seqs_.size() || seqs_[at] != seq) {
    // A miss leaves the hint on the first entry above `seq`, where the next larger seq may be.
    hint = at;
    return nullptr;
  }
  hint = at + 1;
  return &windows_[at];
}

}  // namespace speaker_diarization::clustering
