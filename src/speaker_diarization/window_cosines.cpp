#include "speaker_diarization/window_cosines.h"

#include <algorithm>
#include <limits>

#include "speaker_diarization/detail/dot_matrix.h"
#include "speaker_diarization/refinement.h"

namespace speaker_diarization::clustering {
namespace {

constexpr float unknown = std::numeric_limits<float>::quiet_NaN();

}  // namespace

WindowCosines::WindowCosines(std::size_t capacity) : capacity_(capacity) {}

// The slot of `key`: its own when remembered, else a fresh one (its cosines
// unknown). The slots grow in doubling steps up to the capacity; then the
// least recently used slot that this pass has not used is taken over.
std::size_t WindowCosines::take_slot(std::uint64_t key) {
  if (const auto it = slot_of_.find(key); it != slot_of_.end()) {
    slots_[it->second].used = pass_;
    return it->second;
  }
  std::size_t slot = 0;
  if (slots_.size() < capacity_) {
    slot = slots_.size();
    slots_.emplace_back();
    if (slots_.size() > stride_) {
      const std::size_t old = stride_;
      const std::vector<float> before = std::move(known_);
      stride_ = std::min(capacity_, std::max<std::size_t>(64, stride_ * 2));
      known_.assign(stride_ * stride_, unknown);
      for (std::size_t x = 0; x < old; ++x) {
        std::copy_n(before.begin() + static_cast<std::ptrdiff_t>(x * old), old,
                    known_.begin() + static_cast<std::ptrdiff_t>(x * stride_));
      }
    }
  } else {
    slot = slots_.size();
    for (std::size_t s = 0; s < slots_.size(); ++s) {
      if (slots_[s].used != pass_ &&
          (slot == slots_.size() || slots_[s].used < slots_[slot].used)) {
        slot = s;
      }
    }
    slot_of_.erase(slots_[slot].key);
    // The slot takes another window: it forgets its cosines.
    for (std::size_t other = 0; other < slots_.size(); ++other) {
      pair(slot, other) = unknown;
      pair(other, slot) = unknown;
    }
  }
  slot_of_.emplace(key, slot);
  slots_[slot] = Slot{.key = key, .used = pass_};
  return slot;
}

std::vector<float> WindowCosines::matrix(std::span<const std::uint64_t> keys,
                                         std::span<const std::vector<float>* const> units) {
  const std::size_t n = units.size();
  // Past the capacity nothing is remembered.
  if (n > capacity_) return unit_cosine_matrix(units);
  ++pass_;
  std::vector<std::size_t> slot(n);
  for (std::size_t i = 0; i < n; ++i) slot[i] = take_slot(keys[i]);

  std::vector<float> out(n * n, 0.0f);
  std::vector<std::size_t> missing(n);
  std::vector<std::size_t> computed;
  std::vector<const float*> rows;
  std::vector<float> dots;
  for (std::size_t a = 0; a < n; ++a) {
    const std::vector<float>& x = *units[a];
    const std::size_t sa = slot[a];
    const float* remembered = known_.data() + sa * stride_;
    float* row = out.data() + a * n;
    // Every remembered value, then the list of unknown ones (NaN; a slot's
    // own diagonal always is), both without branches: known and unknown
    // pairs come in no predictable order.
    std::size_t unknowns = 0;
    for (std::size_t b = a + 1; b < n; ++b) {
      const float known = remembered[slot[b]];
      row[b] = known;
      missing[unknowns] = b;
      unknowns += known != known ? 1 : 0;
    }
    computed.clear();
    rows.clear();
    for (std::size_t m = 0; m < unknowns; ++m) {
      const std::size_t b = missing[m];
      if (units[b]->size() == x.size() && !x.empty()) {
        computed.push_back(b);
        rows.push_back(units[b]->data());
        continue;
      }
      row[b] = 0.0f;  // no cosine between these two: 0
      if (const std::size_t sb = slot[b]; sa != sb) {
        pair(sa, sb) = 0.0f;
        pair(sb, sa) = 0.0f;
      }
    }
    dots.resize(computed.size());
    detail::row_dots(x.data(), rows.data(), rows.size(), x.size(), dots.data());
    for (std::size_t m = 0; m < computed.size(); ++m) {
      row[computed[m]] = dots[m];
      if (const std::size_t sb = slot[computed[m]]; sa != sb) {
        pair(sa, sb) = dots[m];
        pair(sb, sa) = dots[m];
      }
    }
  }
  return out;
}

}  // namespace speaker_diarization::clustering
