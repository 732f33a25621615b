#include "speaker_diarization/window_store.h"

#include <algorithm>

#include "speaker_diarization/refinement.h"

namespace speaker_diarization::clustering {

WindowStore::WindowStore(std::size_t capacity) : capacity_(capacity) {}

std::size_t WindowStore::lower_bound(std::uint64_t seq, std::size_t from) const {
  const auto begin = seqs_.begin() + static_cast<std::ptrdiff_t>(from);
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
  if (head_ * 2 >= seqs_.size()) {
    const auto cut = static_cast<std::ptrdiff_t>(head_);
    seqs_.erase(seqs_.begin(), seqs_.begin() + cut);
    windows_.erase(windows_.begin(), windows_.begin() + cut);
    head_ = 0;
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

const StoredWindow* WindowStore::find_from(std::uint64_t seq, std::size_t& hint) const {
  std::size_t at = std::max(hint, head_);
  if (at >= seqs_.size() || seqs_[at] > seq) {
    at = lower_bound(seq, head_);
  } else {
    // A few steps forward, then a binary search over the rest.
    const std::size_t stop = std::min(seqs_.size(), at + 8);
    while (at < stop && seqs_[at] < seq) ++at;
    if (at == stop && stop < seqs_.size()) at = lower_bound(seq, at);
  }
  if (at == seqs_.size() || seqs_[at] != seq) {
    hint = at;
    return nullptr;
  }
  hint = at + 1;
  return &windows_[at];
}

}  // namespace speaker_diarization::clustering
