#include "speaker_diarization/window_cosines.h"

#include <algorithm>
#include <bit>
#include <limits>

#include "speaker_diarization/detail/dot_matrix.h"
#include "speaker_diarization/refinement.h"

namespace speaker_diarization::clustering {
namespace {

constexpr float no_floor = std::numeric_limits<float>::infinity();
constexpr std::size_t word_bits = 64;

}  // namespace

WindowCosines::WindowCosines(std::size_t capacity) : capacity_(capacity) {}

// The square and the rows of known bits take the next doubling step, up to
// the capacity.
void WindowCosines::grow() {
  const std::size_t old_stride = stride_;
  const std::size_t old_words = words_;
  const std::vector<float> values = std::move(values_);
  const std::vector<std::uint64_t> known = std::move(known_);
  stride_ = std::min(capacity_, std::max<std::size_t>(64, stride_ * 2));
  words_ = (stride_ + word_bits - 1) / word_bits;
  values_.assign(stride_ * stride_, 0.0f);
  known_.assign(stride_ * words_, 0);
  for (std::size_t x = 0; x < old_stride; ++x) {
    std::copy_n(values.begin() + static_cast<std::ptrdiff_t>(x * old_stride), old_stride,
                values_.begin() + static_cast<std::ptrdiff_t>(x * stride_));
    std::copy_n(known.begin() + static_cast<std::ptrdiff_t>(x * old_words), old_words,
                known_.begin() + static_cast<std::ptrdiff_t>(x * words_));
  }
}

// The slot of `key`: its own when remembered, else a fresh one (no pair
// known). The slots grow up to the capacity; then the least recently used
// slot that this pass has not used is taken over.
std::size_t WindowCosines::take_slot(std::uint64_t key) {
  if (const auto it = slot_of_.find(key); it != slot_of_.end()) {
    slots_[it->second].used = pass_;
    return it->second;
  }
  std::size_t slot = 0;
  if (slots_.size() < capacity_) {
    slot = slots_.size();
    slots_.emplace_back();
    floor_.push_back(no_floor);
    if (slots_.size() > stride_) grow();
  } else {
    slot = slots_.size();
    for (std::size_t s = 0; s < slots_.size(); ++s) {
      if (slots_[s].used != pass_ &&
          (slot == slots_.size() || slots_[s].used < slots_[slot].used)) {
        slot = s;
      }
    }
    slot_of_.erase(slots_[slot].key);
    // The slot takes another window: its pairs are forgotten on both sides.
    std::fill_n(known_row(slot), words_, 0);
    const std::uint64_t keep = ~(std::uint64_t{1} << (slot % word_bits));
    for (std::size_t other = 0; other < slots_.size(); ++other) {
      known_row(other)[slot / word_bits] &= keep;
    }
    floor_[slot] = no_floor;
  }
  slot_of_.emplace(key, slot);
  slots_[slot] = Slot{.key = key, .used = pass_};
  return slot;
}

namespace {

// Lowers `floor` to `value`; a NaN floor stays NaN, a NaN value makes it NaN.
inline void lower(float& floor, float value) {
  if (floor == floor && !(value >= floor)) floor = value;
}

}  // namespace

inline void WindowCosines::set_pair(std::size_t x, std::size_t y, float value) {
  values_[x * stride_ + y] = value;
  values_[y * stride_ + x] = value;
  known_row(x)[y / word_bits] |= std::uint64_t{1} << (y % word_bits);
  known_row(y)[x / word_bits] |= std::uint64_t{1} << (x % word_bits);
  lower(floor_[x], value);
  lower(floor_[y], value);
}

std::vector<std::size_t> WindowCosines::remember(std::span<const std::uint64_t> keys,
                                                 std::span<const std::vector<float>* const> units) {
  const std::size_t n = units.size();
  if (n > capacity_) return {};
  ++pass_;
  std::vector<std::size_t> slot(n);
  for (std::size_t i = 0; i < n; ++i) slot[i] = take_slot(keys[i]);

  // The chosen slots as bits, and which window each holds.
  std::vector<std::uint64_t> chosen(words_, 0);
  std::vector<std::size_t> window_of(stride_, 0);
  for (std::size_t i = 0; i < n; ++i) {
    const std::uint64_t bit = std::uint64_t{1} << (slot[i] % word_bits);
    if ((chosen[slot[i] / word_bits] & bit) != 0) return {};  // a key given twice
    chosen[slot[i] / word_bits] |= bit;
    window_of[slot[i]] = i;
  }

  std::vector<std::size_t> partners;
  std::vector<const float*> rows;
  std::vector<float> dots;
  for (std::size_t a = 0; a < n; ++a) {
    const std::vector<float>& x = *units[a];
    const std::size_t sa = slot[a];
    const std::uint64_t* known = known_row(sa);
    partners.clear();
    rows.clear();
    for (std::size_t w = 0; w < words_; ++w) {
      std::uint64_t unknown = chosen[w] & ~known[w];
      if (w == sa / word_bits) unknown &= ~(std::uint64_t{1} << (sa % word_bits));
      while (unknown != 0) {
        const std::size_t sb = w * word_bits + static_cast<std::size_t>(std::countr_zero(unknown));
        unknown &= unknown - 1;
        const std::vector<float>& y = *units[window_of[sb]];
        if (y.size() == x.size() && !x.empty()) {
          partners.push_back(sb);
          rows.push_back(y.data());
        } else {
          set_pair(sa, sb, 0.0f);  // no cosine between these two: 0
        }
      }
    }
    dots.resize(rows.size());
    detail::row_dots(x.data(), rows.data(), rows.size(), x.size(), dots.data());
    for (std::size_t m = 0; m < partners.size(); ++m) set_pair(sa, partners[m], dots[m]);
  }
  return slot;
}

std::vector<float> WindowCosines::matrix(std::span<const std::uint64_t> keys,
                                         std::span<const std::vector<float>* const> units) {
  const std::vector<std::size_t> slot = remember(keys, units);
  const std::size_t n = units.size();
  if (slot.size() != n) return unit_cosine_matrix(units);
  std::vector<float> out(n * n, 0.0f);
  for (std::size_t a = 0; a < n; ++a) {
    const float* remembered = values_.data() + slot[a] * stride_;
    float* row = out.data() + a * n;
    for (std::size_t b = a + 1; b < n; ++b) row[b] = remembered[slot[b]];
  }
  return out;
}

bool WindowCosines::all_at_least(std::span<const std::uint64_t> keys,
                                 std::span<const std::vector<float>* const> units, float floor) {
  const std::vector<std::size_t> slot = remember(keys, units);
  const std::size_t n = units.size();
  if (slot.size() != n) {
    const std::vector<float> sims = unit_cosine_matrix(units);
    for (std::size_t a = 0; a < n; ++a) {
      for (std::size_t b = a + 1; b < n; ++b) {
        if (!(sims[a * n + b] >= floor)) return false;
      }
    }
    return true;
  }
  // Every pair among the slots is remembered now, so a floor at least
  // `floor` on every slot answers without reading a value.
  if (std::all_of(slot.begin(), slot.end(), [&](std::size_t s) { return floor_[s] >= floor; })) {
    return true;
  }
  for (std::size_t a = 0; a < n; ++a) {
    for (std::size_t b = a + 1; b < n; ++b) {
      if (!(pair(slot[a], slot[b]) >= floor)) return false;
    }
  }
  return true;
}

}  // namespace speaker_diarization::clustering
