#include "speaker_diarization/window_cosines.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>

#include "speaker_diarization/detail/vector_sums.h"
#include "speaker_diarization/refinement.h"

namespace speaker_diarization::clustering {
namespace {

constexpr float unknown = std::numeric_limits<float>::quiet_NaN();

bool same(const std::vector<float>& x, const std::vector<float>& y) {
  return x.size() == y.size() &&
         (x.empty() || std::memcmp(x.data(), y.data(), x.size() * sizeof(float)) == 0);
}

}  // namespace

WindowCosines::WindowCosines(std::size_t capacity) : capacity_(capacity) {}

// A slot for `seq` holding `vector`: its own while the copy still matches, a
// fresh one (its cosines unknown) otherwise. The slots grow in doubling steps
// up to the capacity; then the least recently used slot that this pass has
// not used is taken over.
std::size_t WindowCosines::take_slot(std::uint64_t seq, const std::vector<float>& vector) {
  std::size_t slot = 0;
  bool fresh = false;  // a new slot, its cosines never known
  if (const auto it = slot_of_.find(seq); it != slot_of_.end()) {
    slot = it->second;
    if (same(slots_[slot].copy, vector)) {
      slots_[slot].used = pass_;
      return slot;
    }
  } else if (slots_.size() < capacity_) {
    slot = slots_.size();
    fresh = true;
    slots_.emplace_back();
    if (slots_.size() > stride_) {
      const std::size_t old = stride_;
      const std::vector<float> before = std::move(known_);
      stride_ = std::min(capacity_, std::max<std::size_t>(64, stride_ * 2));
      known_.assign(stride_ * (stride_ - 1) / 2, unknown);
      for (std::size_t x = 0; x < old; ++x) {
        for (std::size_t y = x + 1; y < old; ++y) {
          pair(x, y) = before[x * (2 * old - x - 1) / 2 + (y - x - 1)];
        }
      }
    }
    slot_of_.emplace(seq, slot);
  } else {
    slot = slots_.size();
    for (std::size_t s = 0; s < slots_.size(); ++s) {
      if (slots_[s].used != pass_ &&
          (slot == slots_.size() || slots_[s].used < slots_[slot].used)) {
        slot = s;
      }
    }
    slot_of_.erase(slots_[slot].seq);
    slot_of_.emplace(seq, slot);
  }
  if (!fresh) {
    // A slot taking another window, or its window's new content, forgets its cosines.
    for (std::size_t other = 0; other < slots_.size(); ++other) {
      if (other != slot) pair(slot, other) = unknown;
    }
  }
  Slot& s = slots_[slot];
  s.seq = seq;
  s.copy = vector;
  s.square = detail::dot(vector, vector);
  s.used = pass_;
  return slot;
}

std::vector<float> WindowCosines::matrix(std::span<const std::uint64_t> seqs,
                                         std::span<const std::vector<float>* const> vectors) {
  const std::size_t n = vectors.size();
  // Past the capacity nothing is remembered.
  if (n > capacity_) return cosine_matrix(vectors);
  ++pass_;
  std::vector<std::size_t> slot(n);
  for (std::size_t i = 0; i < n; ++i) slot[i] = take_slot(seqs[i], *vectors[i]);

  std::vector<float> out(n * n, 0.0f);
  std::vector<std::size_t> missing;
  for (std::size_t a = 0; a < n; ++a) {
    const Slot& x = slots_[slot[a]];
    missing.clear();
    // Slot sa's pairs with later slots are one run of the triangle.
    const std::size_t sa = slot[a];
    const std::size_t run = sa * (2 * stride_ - sa - 1) / 2;
    float* row = out.data() + a * n;
    for (std::size_t b = a + 1; b < n; ++b) {
      const std::size_t sb = slot[b];
      const float known = sb > sa ? known_[run + (sb - sa - 1)] : sb < sa ? pair(sb, sa) : unknown;
      if (std::isnan(known)) {
        missing.push_back(b);
      } else {
        row[b] = known;
      }
    }
    // The unknown ones four dot products at a time, as cosine_matrix() does.
    const auto put = [&](std::size_t b, float sim) {
      row[b] = sim;
      if (sa != slot[b]) pair(sa, slot[b]) = sim;
    };
    const auto comparable = [&](std::size_t b) {
      return slots_[slot[b]].copy.size() == x.copy.size() && !x.copy.empty();
    };
    const auto one = [&](std::size_t b) {
      const Slot& y = slots_[slot[b]];
      put(b, comparable(b) ? detail::cosine_from(detail::dot(x.copy, y.copy), x.square, y.square)
                           : 0.0f);
    };
    std::size_t m = 0;
    for (; m + 4 <= missing.size(); m += 4) {
      const std::size_t* b = missing.data() + m;
      if (comparable(b[0]) && comparable(b[1]) && comparable(b[2]) && comparable(b[3])) {
        const std::array<float, 4> dots =
            detail::dot4(x.copy, {slots_[slot[b[0]]].copy.data(), slots_[slot[b[1]]].copy.data(),
                                  slots_[slot[b[2]]].copy.data(), slots_[slot[b[3]]].copy.data()});
        for (std::size_t k = 0; k < 4; ++k) {
          put(b[k], detail::cosine_from(dots[k], x.square, slots_[slot[b[k]]].square));
        }
      } else {
        for (std::size_t k = 0; k < 4; ++k) one(b[k]);
      }
    }
    for (; m < missing.size(); ++m) one(missing[m]);
  }
  // The lower triangle mirrors the upper one.
  for (std::size_t a = 0; a < n; ++a) {
    for (std::size_t b = a + 1; b < n; ++b) out[b * n + a] = out[a * n + b];
  }
  return out;
}

}  // namespace speaker_diarization::clustering
